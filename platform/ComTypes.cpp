/*
 * Supplies BSTR and VARIANT helpers outside Windows. A BSTR points just past a 32-bit byte length.
 * The narrow conversions at the end serve both platforms.
 */
#include "platform/ComTypes.h"

#include <cstdlib>
#include <cstring>

#include "platform/WideText.h"

#ifndef _WIN32
// On Windows these are the system automation library's (oleaut32).

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // For a length of 3: 4 bytes of prefix plus 4 UTF-16 units including the NUL gives 12 bytes.
    const size_t bytes = sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR);
    auto* block = static_cast<uint8_t*>(std::malloc(bytes));
    if (!block)
        return nullptr;
    // The prefix counts bytes, not characters: 3 characters are stored as 6.
    const uint32_t byteLength = length * static_cast<uint32_t>(sizeof(OLECHAR));
    std::memcpy(block, &byteLength, sizeof byteLength);
    auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
    // A null text gives a zero-filled string of the requested length.
    if (text)
        std::memcpy(chars, text, length * sizeof(OLECHAR));
    else
        std::memset(chars, 0, length * sizeof(OLECHAR));
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
    // A null input gives a null BSTR, which is the empty string.
    if (!text)
        return nullptr;
    UINT length = 0;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
    if (text)
        std::free(reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR text) {
    if (!text)
        return 0;
    uint32_t byteLength;
    std::memcpy(&byteLength, reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t),
                sizeof byteLength);
    // A stored 6 gives 3 characters.
    return byteLength / sizeof(OLECHAR);
}

void VariantInit(VARIANT* value) {
    std::memset(value, 0, sizeof *value);
    value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
    // Only the BSTR and interface cases own something to free. Any other type, including a
    // by-reference one, is just reset.
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    else if ((value->vt == VT_UNKNOWN || value->vt == VT_DISPATCH) && value->punkVal)
        value->punkVal->Release();
    VariantInit(value);
    return S_OK;
}

#endif

std::string BstrToNarrow(BSTR text) {
    // A null BSTR is read as the empty text with length 0.
    return platform::WideToNarrow(std::u16string_view(text ? text : u"", SysStringLen(text)),
                                  platform::Unconvertible::Escape);
}

BSTR NarrowToBstr(const std::string& text) {
    // Returns null, the empty BSTR, rather than allocating a string of length 0.
    if (text.empty())
        return nullptr;
    const std::u16string wide = platform::NarrowToWide(text, platform::Unconvertible::Escape);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}
