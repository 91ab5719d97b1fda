/*
 * Implements reads, writes and seeks over a shared byte vector, with a position kept per stream.
 * The position may lie past the end after a seek or SetSize. Reads there return nothing, and a
 * write first grows the vector with zero bytes up to the position.
 */
#include "control/CMemoryStream.h"

#include <cstring>
#include <new>

CMemoryStream* CMemoryStream::Make(Bytes bytes) {
    try {
        // A null buffer gets a fresh empty one, so every stream has a vector to point at.
        if (!bytes)
            bytes = std::make_shared<std::vector<uint8_t>>();
        return new CMemoryStream(std::move(bytes));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HRESULT CMemoryStream::Read(void* data, ULONG size, ULONG* read) {
    if (!data && size)
        return E_POINTER;
    // Position past the end leaves 0: reading 8 bytes at position 10 over 4 bytes copies nothing
    // and returns S_FALSE.
    const size_t left = position < bytes->size() ? bytes->size() - position : 0;
    const size_t taken = size < left ? size : left;
    if (taken)
        std::memcpy(data, bytes->data() + position, taken);
    position += taken;
    if (read)
        *read = static_cast<ULONG>(taken);
    return taken == size ? S_OK : S_FALSE;
}

HRESULT CMemoryStream::Write(const void* data, ULONG size, ULONG* written) {
    if (!data && size)
        return E_POINTER;
    try {
        if (bytes->size() < position + size)
            bytes->resize(position + size);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (size)
        std::memcpy(bytes->data() + position, data, size);
    position += size;
    if (written)
        *written = size;
    return S_OK;
}

HRESULT CMemoryStream::Seek(int64_t move, DWORD origin, QWORD* now) {
    int64_t base = 0;
    if (origin == STREAM_SEEK_CUR)
        base = static_cast<int64_t>(position);
    else if (origin == STREAM_SEEK_END)
        base = static_cast<int64_t>(bytes->size());
    else if (origin != STREAM_SEEK_SET)
        return STG_E_INVALIDFUNCTION;
    // Refuses a target before byte 0 but allows one past the end: from STREAM_SEEK_END over 4
    // bytes, -5 fails and -4 lands at 0.
    if (move < -base)
        return STG_E_INVALIDFUNCTION; // before the start
    position = static_cast<size_t>(base + move);
    if (now)
        *now = position;
    return S_OK;
}

HRESULT CMemoryStream::SetSize(QWORD size) {
    try {
        bytes->resize(size);
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CMemoryStream::CopyTo(IStream* to, QWORD size, QWORD* read, QWORD* written) {
    if (!to)
        return E_POINTER;
    const size_t left = position < bytes->size() ? bytes->size() - position : 0;
    const ULONG taken = static_cast<ULONG>(size < left ? size : left);
    ULONG done = 0;
    const HRESULT result = to->Write(bytes->data() + position, taken, &done);
    // The position advances by what was taken from here, even when the target reports writing
    // less.
    position += taken;
    if (read)
        *read = taken;
    if (written)
        *written = done;
    return result;
}

HRESULT CMemoryStream::Clone(IStream** copy) {
    CMemoryStream* twin = Make(bytes);
    if (twin)
        twin->position = position;
    return HandNew(twin, copy);
}
