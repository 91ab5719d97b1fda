/*
 * Builds an ASF header object with a writer's attributes added. AsfAttributeOf checks one
 * attribute as SetAttribute gives it and turns it into the file's byte form. HeaderWithAttributes
 * has Place sort a list of these into the Content Description's five strings, Extended Content
 * Description descriptors, and Metadata Library records for values over 65535 bytes. It then
 * copies the header's children, replacing the Content Description when any described string is
 * given, appending to the first Extended Content Description and Header Extension, and adding
 * objects for kinds still missing, before rewriting the header's size and count. FindHeaderObject
 * walks the same children for one id.
 */
#include "wmruntime/AsfHeaderAttributes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "engine/AsfObjectIds.h"

namespace {

using ObjectId = asf::ObjectId;
constexpr const ObjectId& kHeaderId = asf::kHeader;
constexpr const ObjectId& kContentDescriptionId = asf::kContentDescription;
constexpr const ObjectId& kExtendedContentId = asf::kExtendedContentDescription;
constexpr const ObjectId& kHeaderExtensionId = asf::kHeaderExtension;
// The Header Extension's first reserved field.
constexpr ObjectId kReserved1Id = {0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr const ObjectId& kMetadataLibraryId = asf::kMetadataLibrary;

constexpr size_t kObjectHead = 24;      // id, 64-bit size
constexpr size_t kHeaderHead = 30;      // and the header's count and two reserved bytes
// In bytes: 24 for an object's id and size; 30 with the header's 4-byte count and 2 reserved
// bytes; 46 for the Header Extension with its 16-byte reserved id, 2-byte reserved field and
// 4-byte data size, which sits at 24 + 16 + 2 = 42.
constexpr size_t kExtensionHead = 46;   // and the Header Extension's reserved fields, data size
constexpr size_t kExtensionDataAt = 42; // the Header Extension's data size
// The largest values the 16-bit and 32-bit length and count fields hold.
constexpr uint64_t kMost16 = 0xFFFF;
constexpr uint64_t kMost32 = 0xFFFFFFFF;

// The file's numbering of value types.
enum : uint16_t { kString = 0, kBytes = 1, kBool = 2, kDword = 3, kQword = 4, kWord = 5 };

// The Content Description's strings, in its order.
constexpr std::array<std::u16string_view, 5> kDescribed = {u"Title", u"Author", u"Copyright",
                                                           u"Description", u"Rating"};

// Appends the low byte first; value bits above bytes * 8 are dropped.
void PutLe(std::string& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// Overwrites in place; the caller keeps at + bytes within out's size.
void SetLe(std::string& out, size_t at, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        out[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Reads from the highest byte down, so bytes 34 12 at `at` with bytes 2 give 0x1234.
uint64_t ReadLe(std::string_view in, size_t at, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = bytes; i-- > 0;)
        value = value << 8 | static_cast<uint8_t>(in[at + i]);
    return value;
}

// UTF-16LE with a closing NUL.
void PutText(std::string& out, std::u16string_view text) {
    // Each UTF-16 unit as two bytes, low first, so a two-unit name takes six bytes with its NUL.
    for (const char16_t unit : text)
        PutLe(out, unit, 2);
    PutLe(out, 0, 2);
}

// A view shorter than the 16-byte id never matches.
bool Is(std::string_view object, const ObjectId& id) {
    return object.size() >= sizeof id && std::memcmp(object.data(), id, sizeof id) == 0;
}

// The size field counts the 24-byte head too, so a 2-byte body gives an object of 26 bytes.
std::string Object(const ObjectId& id, const std::string& body) {
    std::string object(reinterpret_cast<const char*>(id), sizeof id);
    PutLe(object, kObjectHead + body.size(), 8);
    return object + body;
}

// WM/Picture's layout: type, data length, MIME type, description, data.
std::optional<std::string> PictureValue(const BYTE* value, WORD length) {
    // value must hold exactly one WM_PICTURE; it is copied out with memcpy rather than cast, so
    // value needs no alignment. The result holds the picture type in 1 byte, the data length in 4,
    // the MIME type and the description as NUL-terminated UTF-16LE (a null description as just the
    // NUL), then the data.
    WM_PICTURE picture;
    if (length != sizeof picture)
        return std::nullopt;
    std::memcpy(&picture, value, sizeof picture);
    if (!picture.pwszMIMEType || (!picture.pbData && picture.dwDataLen != 0))
        return std::nullopt;
    std::string bytes;
    PutLe(bytes, picture.bPictureType, 1);
    PutLe(bytes, picture.dwDataLen, 4);
    PutText(bytes, picture.pwszMIMEType);
    PutText(bytes, picture.pwszDescription ? picture.pwszDescription : u"");
    if (picture.dwDataLen != 0)
        bytes.append(reinterpret_cast<const char*>(picture.pbData), picture.dwDataLen);
    return bytes;
}

// The attributes laid out in the three places that hold them.
struct Placed {
    // One slot per kDescribed name, in the same order; nullopt means not given, so an empty string
    // that was given still counts for AnyDescribed.
    std::array<std::optional<std::string>, kDescribed.size()> described;
    std::string extended; // descriptors
    uint64_t extendedCount = 0;
    std::string library; // description records
    uint64_t libraryCount = 0;

    bool AnyDescribed() const {
        return std::any_of(described.begin(), described.end(),
                           [](const auto& text) { return text.has_value(); });
    }
};

// A described name fills its slot, the last one given winning; every other attribute adds a
// record, duplicates included. Names are measured with their NUL. A value of at most 65535 bytes
// becomes an Extended Content descriptor (2-byte name length, name, 2-byte type, 2-byte value
// length, value), a longer one a Metadata Library record with a 4-byte value length. False when a
// name or either count passes 16 bits.
bool Place(const std::vector<AsfAttribute>& attributes, Placed& placed) {
    for (const AsfAttribute& attribute : attributes) {
        const auto slot = std::find(kDescribed.begin(), kDescribed.end(), attribute.name);
        if (slot != kDescribed.end()) {
            placed.described[static_cast<size_t>(slot - kDescribed.begin())] = attribute.value;
            continue;
        }
        std::string name;
        PutText(name, attribute.name);
        if (name.size() > kMost16)
            return false;
        if (attribute.value.size() <= kMost16) {
            PutLe(placed.extended, name.size(), 2);
            placed.extended += name;
            PutLe(placed.extended, attribute.type, 2);
            PutLe(placed.extended, attribute.value.size(), 2);
            placed.extended += attribute.value;
            ++placed.extendedCount;
        } else {
            PutLe(placed.library, 0, 2); // the language list's first
            PutLe(placed.library, 0, 2); // the file, no stream
            PutLe(placed.library, name.size(), 2);
            PutLe(placed.library, attribute.type, 2);
            PutLe(placed.library, attribute.value.size(), 4);
            placed.library += name + attribute.value;
            ++placed.libraryCount;
        }
    }
    return placed.extendedCount <= kMost16 && placed.libraryCount <= kMost16;
}

// All five 2-byte lengths first, then the five strings in the same order; an absent string has
// length 0 and adds no bytes.
std::string ContentDescription(const Placed& placed) {
    std::string body;
    for (const auto& text : placed.described)
        PutLe(body, text ? text->size() : 0, 2);
    for (const auto& text : placed.described)
        body += text.value_or("");
    return Object(kContentDescriptionId, body);
}

// The 2-byte count that leads both the Extended Content Description's and the Metadata Library's
// bodies.
std::string Counted(uint64_t count, const std::string& entries) {
    std::string body;
    PutLe(body, count, 2);
    return body + entries;
}

} // namespace

std::optional<AsfAttribute> AsfAttributeOf(const WCHAR* name, WMT_ATTR_DATATYPE type,
                                           const BYTE* value, WORD length) {
    // A null value is accepted only with length 0, and is then read as no bytes.
    if (!name || !*name || (!value && length != 0))
        return std::nullopt;
    // Starts as bytes; each case sets the type, the value and whether the length fits. A type no
    // case handles leaves fits false and gives none.
    AsfAttribute made{name, kBytes, {}};
    const char* bytes = value ? reinterpret_cast<const char*>(value) : "";
    // A number's bytes are the file's: little-endian, as every host we run on.
    auto number = [&](uint16_t kind, WORD size) {
        made.type = kind;
        made.value.assign(bytes, length);
        return length == size;
    };
    bool fits = false;
    switch (type) {
    case WMT_TYPE_STRING: {
        // The length must be even and end in a NUL: 6 bytes give 3 units, the last of them NUL.
        // The view stops at the first NUL and PutText writes one back, so units after an inner NUL
        // are dropped.
        std::u16string text(length / 2, u'\0');
        std::memcpy(text.data(), bytes, text.size() * 2);
        fits = length % 2 == 0 && !text.empty() && text.back() == u'\0';
        made.type = kString;
        PutText(made.value, std::u16string_view(text.c_str()));
        break;
    }
    case WMT_TYPE_BINARY:
        // WM/Picture is rebuilt from the WM_PICTURE its value holds; any other binary value is
        // kept as given.
        if (made.name == g_wszWMPicture) {
            std::optional<std::string> picture = PictureValue(value, length);
            fits = picture && picture->size() <= kMost32;
            made.value = picture.value_or("");
        } else {
            fits = true;
            made.value.assign(bytes, length);
        }
        break;
    case WMT_TYPE_BOOL:
        fits = number(kBool, 4);
        break;
    case WMT_TYPE_DWORD:
        fits = number(kDword, 4);
        break;
    case WMT_TYPE_QWORD:
        fits = number(kQword, 8);
        break;
    case WMT_TYPE_WORD:
        fits = number(kWord, 2);
        break;
    }
    // The five described names may only be strings, since the Content Description holds only text.
    const bool described =
        std::find(kDescribed.begin(), kDescribed.end(), made.name) != kDescribed.end();
    if (!fits || (described && made.type != kString))
        return std::nullopt;
    return made;
}

// Starts past the 30-byte head. A child whose size is below 24 or runs past the end stops the walk
// with npos, as does reaching the end without a match.
size_t FindHeaderObject(std::string_view header, const uint8_t (&id)[16]) {
    size_t at = kHeaderHead;
    while (at < header.size() && header.size() - at >= kObjectHead) {
        const uint64_t size = ReadLe(header, at + 16, 8);
        if (size < kObjectHead || size > header.size() - at)
            break;
        if (Is(header.substr(at), id))
            return at;
        at += size;
    }
    return std::string_view::npos;
}

std::string HeaderWithAttributes(std::string_view header,
                                 const std::vector<AsfAttribute>& attributes) {
    // The header's stated size must equal the view's length, so a truncated header or trailing
    // bytes give empty.
    if (header.size() < kHeaderHead || !Is(header, kHeaderId) ||
        ReadLe(header, 16, 8) != header.size())
        return {};
    Placed placed;
    if (!Place(attributes, placed))
        return {};
    const bool described = placed.AnyDescribed();
    // The child count from the 4-byte field at 24; every drop and addition below moves it.
    uint64_t count = ReadLe(header, 24, 4);
    // A kind with nothing to add counts as already in, so an existing object of that kind is
    // copied unchanged and none is made.
    bool extendedIn = placed.extendedCount == 0;
    bool libraryIn = placed.libraryCount == 0;
    std::string out(header.substr(0, kHeaderHead));
    // Each child must have a size of at least 24 that fits in what is left, or the whole result is
    // empty.
    for (size_t at = kHeaderHead; at < header.size();) {
        if (header.size() - at < kObjectHead)
            return {};
        const uint64_t size = ReadLe(header, at + 16, 8);
        if (size < kObjectHead || size > header.size() - at)
            return {};
        std::string object(header.substr(at, size));
        at += size;
        // An existing Content Description is dropped only when some described string is given; its
        // replacement is appended after the copied children.
        if (Is(object, kContentDescriptionId) && described) {
            --count; // ours takes its place
            continue;
        }
        // Only the first Extended Content Description takes the descriptors: its 2-byte count at
        // 24 grows by extendedCount (3 with 2 added gives 5), and its size at 16 becomes the new
        // length.
        if (Is(object, kExtendedContentId) && !extendedIn) {
            if (object.size() < kObjectHead + 2 ||
                ReadLe(object, kObjectHead, 2) + placed.extendedCount > kMost16)
                return {};
            SetLe(object, kObjectHead, ReadLe(object, kObjectHead, 2) + placed.extendedCount, 2);
            object += placed.extended;
            SetLe(object, 16, object.size(), 8);
            extendedIn = true;
        }
        // Only the first Header Extension takes the Metadata Library, at the end of its data. Its
        // stated data size must equal the bytes after its 46-byte head, and both that size and the
        // object's own size grow by the library's length.
        if (Is(object, kHeaderExtensionId) && !libraryIn) {
            const std::string library =
                Object(kMetadataLibraryId, Counted(placed.libraryCount, placed.library));
            if (object.size() < kExtensionHead ||
                ReadLe(object, kExtensionDataAt, 4) != object.size() - kExtensionHead ||
                object.size() - kExtensionHead + library.size() > kMost32)
                return {};
            object += library;
            SetLe(object, kExtensionDataAt, object.size() - kExtensionHead, 4);
            SetLe(object, 16, object.size(), 8);
            libraryIn = true;
        }
        out += object;
    }
    // New objects follow all copied children in this order, each adding one to the count.
    if (described) {
        out += ContentDescription(placed);
        ++count;
    }
    if (!extendedIn) {
        out += Object(kExtendedContentId, Counted(placed.extendedCount, placed.extended));
        ++count;
    }
    if (!libraryIn) {
        const std::string library =
            Object(kMetadataLibraryId, Counted(placed.libraryCount, placed.library));
        if (library.size() > kMost32)
            return {};
        // A new Header Extension: the reserved id, the 2-byte reserved field written as 6, the
        // 4-byte data size, then the library as its only data.
        std::string body(reinterpret_cast<const char*>(kReserved1Id), sizeof kReserved1Id);
        PutLe(body, 6, 2);
        PutLe(body, library.size(), 4);
        out += Object(kHeaderExtensionId, body + library);
        ++count;
    }
    if (count > kMost32)
        return {};
    // Size and count are written last, once every object is in out.
    SetLe(out, 16, out.size(), 8);
    SetLe(out, 24, count, 4);
    return out;
}
