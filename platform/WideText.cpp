#include "platform/WideText.h"

#include <cstdint>

namespace platform {

namespace {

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
bool DecodeUtf8(std::string_view text, size_t at, uint32_t& code, size_t& length) {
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

// The units an escaped byte travels as; bytes below 0x80 always decode.
constexpr uint32_t kEscapeFirst = 0xDC80;
constexpr uint32_t kEscapeLast = 0xDCFF;

} // namespace

std::u16string NarrowToWide(std::string_view text, Unconvertible rule) {
    std::u16string wide;
    for (size_t at = 0; at < text.size();) {
        uint32_t code = 0;
        size_t length = 1;
        if (!DecodeUtf8(text, at, code, length)) {
            if (rule == Unconvertible::Escape) {
                // Byte by byte, so the way back restores exactly these bytes.
                for (size_t i = 0; i < length; ++i)
                    wide.push_back(
                        static_cast<char16_t>(0xDC00 + static_cast<uint8_t>(text[at + i])));
            } else {
                wide.push_back(u'?');
            }
        } else if (code >= 0x10000) {
            wide.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
        at += length;
    }
    return wide;
}

std::string WideToNarrow(std::u16string_view text, Unconvertible rule) {
    std::string out;
    const size_t length = text.size();
    for (size_t i = 0; i < length; ++i) {
        const uint32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (rule == Unconvertible::Escape && unit >= kEscapeFirst && unit <= kEscapeLast) {
            out.push_back(static_cast<char>(unit - 0xDC00));
        } else if (rule == Unconvertible::Escape && (unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF))) {
            // No file can have this name (a NUL would cut it short): naming
            // none makes the open fail, where a stand-in character or the
            // cut could name somebody else's file.
            return {};
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.push_back('?');
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

} // namespace platform
