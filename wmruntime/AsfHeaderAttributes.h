#pragma once
// The attributes a writer puts into an ASF header, in the file's own form,
// and the header object with them in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WindowsMedia.h"

// An attribute of the file (stream 0) as the header holds it: its type by
// the file's numbering, its value's bytes (a string in UTF-16LE with its
// NUL, a number little-endian, a picture as WM/Picture lays it out).
struct AsfAttribute {
    std::u16string name;
    uint16_t type = 0;
    std::string value;
};

// The attribute SetAttribute describes; none when the type or the length
// does not fit the value (a string without its NUL, a DWORD not 4 bytes, a
// WM/Picture that is not a WM_PICTURE, a Content Description field that is
// not a string).
std::optional<AsfAttribute> AsfAttributeOf(const WCHAR* name, WMT_ATTR_DATATYPE type,
                                           const BYTE* value, WORD length);

// The header object `header` (its stated size, whole) with the attributes
// in: title, author, copyright, description and rating in the Content
// Description, the others in the Extended Content Description, a value too
// long for its 16-bit length in a Metadata Library inside the Header
// Extension. An object of each kind the header has already takes them, so
// each stays single; the header's size and object count follow. Empty when
// `header` is not a header object whose children fill it exactly.
std::string HeaderWithAttributes(std::string_view header,
                                 const std::vector<AsfAttribute>& attributes);

// Where the header's child object with this id starts, or npos.
size_t FindHeaderObject(std::string_view header, const uint8_t (&id)[16]);
