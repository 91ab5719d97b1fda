/*
 * Holds a fixed-capacity byte buffer behind INSSBuffer. Allocation uses nothrow, so a failure
 * shows up as null from Create rather than as an exception. Each accessor refuses a null
 * out-pointer with E_POINTER.
 */
#include "platform/CNssBuffer.h"

#include <new>

// A capacity of 0 still allocates one byte, so a null `bytes` can only mean the allocation failed.
CNssBuffer::CNssBuffer(DWORD capacity)
    : bytes(new (std::nothrow) BYTE[capacity ? capacity : 1]), capacity(capacity),
      length(capacity) {}

CNssBuffer* CNssBuffer::Create(DWORD capacity) {
    auto* made = new (std::nothrow) CNssBuffer(capacity);
    if (made && !made->bytes) {
        // Drops the only reference, which deletes the half-made object.
        made->Release();
        return nullptr;
    }
    return made;
}

HRESULT CNssBuffer::GetLength(DWORD* out) {
    if (!out)
        return E_POINTER;
    *out = length;
    return S_OK;
}

HRESULT CNssBuffer::SetLength(DWORD newLength) {
    // The length can shrink and grow again up to the capacity. For example, with a capacity of
    // 4096, SetLength(4097) fails and the length is unchanged.
    if (newLength > capacity)
        return E_INVALIDARG;
    length = newLength;
    return S_OK;
}

HRESULT CNssBuffer::GetMaxLength(DWORD* out) {
    if (!out)
        return E_POINTER;
    *out = capacity;
    return S_OK;
}

HRESULT CNssBuffer::GetBuffer(BYTE** out) {
    if (!out)
        return E_POINTER;
    *out = bytes.get();
    return S_OK;
}

HRESULT CNssBuffer::GetBufferAndLength(BYTE** out, DWORD* outLength) {
    if (!out || !outLength)
        return E_POINTER;
    *out = bytes.get();
    *outLength = length;
    return S_OK;
}
