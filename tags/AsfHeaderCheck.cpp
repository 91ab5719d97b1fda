#include "tags/AsfHeaderCheck.h"

#include <taglib/tiostream.h>

#include <cstdint>
#include <cstring>

namespace {

using Guid = unsigned char[16];
// As they stand in the file (the first three fields little-endian).
constexpr Guid kHeader = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kHeaderExtension = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kContentDescription = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kExtendedContentDescription = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                              0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr Guid kMetadata = {0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                            0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
constexpr Guid kMetadataLibrary = {0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                   0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};

constexpr uint64_t kObjectHead = 24; // GUID and 64-bit size

uint64_t Le(const unsigned char* p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

bool Is(const unsigned char* object, const Guid& guid) {
    return std::memcmp(object, guid, sizeof(Guid)) == 0;
}

// The fewest bytes one entry of an object's list can take: its fixed fields.
bool ListFits(const unsigned char* object, uint64_t size) {
    const unsigned char* body = object + kObjectHead;
    const uint64_t bodySize = size - kObjectHead;
    uint64_t entryBytes = 0;
    if (Is(object, kExtendedContentDescription))
        entryBytes = 6; // name length, type, value length
    else if (Is(object, kMetadata) || Is(object, kMetadataLibrary))
        entryBytes = 12; // two indexes, name length, type, 32-bit data length
    else if (Is(object, kContentDescription))
        return bodySize >= 10 && Le(body, 2) + Le(body + 2, 2) + Le(body + 4, 2) +
                                         Le(body + 6, 2) + Le(body + 8, 2) <=
                                     bodySize - 10;
    else
        return true;
    return bodySize >= 2 && Le(body, 2) * entryBytes <= bodySize - 2;
}

// Objects one after another from `at` to `end`, each whole, none past `end`.
bool ObjectsFit(const unsigned char* data, uint64_t at, uint64_t end, int depth) {
    while (at < end) {
        if (end - at < kObjectHead)
            return false;
        const unsigned char* object = data + at;
        const uint64_t size = Le(object + 16, 8);
        if (size < kObjectHead || size > end - at || !ListFits(object, size))
            return false;
        if (depth == 0 && Is(object, kHeaderExtension)) {
            // Reserved GUID and word, then the size of the nested objects.
            constexpr uint64_t kNested = kObjectHead + 22;
            if (size < kNested || Le(object + kObjectHead + 18, 4) > size - kNested ||
                !ObjectsFit(data, at + kNested, at + kNested + Le(object + kObjectHead + 18, 4),
                            depth + 1))
                return false;
        }
        at += size;
    }
    return true;
}

} // namespace

bool AsfHeaderFits(TagLib::IOStream& stream) {
    constexpr uint64_t kHeaderHead = kObjectHead + 6; // object count, two reserved bytes
    stream.seek(0);
    const TagLib::ByteVector head = stream.readBlock(kHeaderHead);
    const long long fileSize = stream.length();
    bool fits = false;
    if (head.size() == kHeaderHead && fileSize > 0 &&
        Is(reinterpret_cast<const unsigned char*>(head.data()), kHeader)) {
        const uint64_t size = Le(reinterpret_cast<const unsigned char*>(head.data()) + 16, 8);
        if (size >= kHeaderHead && size <= static_cast<uint64_t>(fileSize)) {
            stream.seek(0);
            const TagLib::ByteVector header = stream.readBlock(static_cast<unsigned long>(size));
            fits = header.size() == size &&
                   ObjectsFit(reinterpret_cast<const unsigned char*>(header.data()), kHeaderHead,
                              size, 0);
        }
    }
    stream.seek(0);
    return fits;
}
