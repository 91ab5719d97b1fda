#include "control/ComTypes.h"

#include <cstdlib>
#include <cstring>

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    const size_t bytes = sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR);
    auto* block = static_cast<uint8_t*>(std::malloc(bytes));
    if (!block)
        return nullptr;
    const uint32_t byteLength = length * static_cast<uint32_t>(sizeof(OLECHAR));
    std::memcpy(block, &byteLength, sizeof byteLength);
    auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(chars, text, length * sizeof(OLECHAR));
    else
        std::memset(chars, 0, length * sizeof(OLECHAR));
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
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
    return byteLength / sizeof(OLECHAR);
}

namespace {

// A byte that is not part of valid UTF-8 (always 0x80 or above) travels as
// the lone low surrogate U+DC00 + byte, which no valid text contains, so
// every byte string survives the trip to a BSTR and back.
constexpr uint32_t kEscapeBase = 0xDC00;
constexpr uint32_t kEscapeFirst = kEscapeBase + 0x80;
constexpr uint32_t kEscapeLast = kEscapeBase + 0xFF;

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at text[at]; returns false for a malformed,
// overlong or surrogate sequence. `length` gets the bytes consumed.
bool DecodeUtf8(const std::string& text, size_t at, uint32_t& code, size_t& length) {
    const auto lead = static_cast<uint8_t>(text[at]);
    uint32_t minimum;
    if (lead < 0x80) {
        code = lead;
        length = 1;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        code = lead & 0x1F;
        length = 2;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        code = lead & 0x0F;
        length = 3;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        code = lead & 0x07;
        length = 4;
        minimum = 0x10000;
    } else {
        length = 1;
        return false;
    }
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= text.size() || (static_cast<uint8_t>(text[at + i]) & 0xC0) != 0x80) {
            length = i;
            return false;
        }
        code = code << 6 | (static_cast<uint8_t>(text[at + i]) & 0x3F);
    }
    return code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

} // namespace

std::string BstrToNarrow(BSTR text) {
    std::string out;
    const UINT length = SysStringLen(text);
    for (UINT i = 0; i < length; ++i) {
        const uint32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (unit >= kEscapeFirst && unit <= kEscapeLast) {
            out.push_back(static_cast<char>(unit - kEscapeBase));
        } else if (unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF)) {
            // No file can have this name (a NUL would cut it short): naming
            // none makes the open fail, where a stand-in character or the
            // cut could name somebody's other file.
            return {};
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

BSTR NarrowToBstr(const std::string& text) {
    if (text.empty())
        return nullptr;
    std::u16string wide;
    for (size_t at = 0; at < text.size();) {
        uint32_t code = 0;
        size_t length = 1;
        if (!DecodeUtf8(text, at, code, length)) {
            // One byte at a time: the rest of a broken sequence is escaped
            // on the following turns.
            wide.push_back(static_cast<char16_t>(kEscapeBase + static_cast<uint8_t>(text[at])));
            length = 1;
        } else if (code >= 0x10000) {
            wide.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
        at += length;
    }
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

void VariantInit(VARIANT* value) {
    std::memset(value, 0, sizeof *value);
    value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    VariantInit(value);
    return S_OK;
}
