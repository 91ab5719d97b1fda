/*
 * Checks an ASF header's structure in the stream before TagLib parses it. AsfHeaderFits reads the
 * header object's fixed head, checks its GUID, and checks that its stated size lies within the
 * file. It then reads the whole header and passes it to ObjectsFit. ObjectsFit walks the objects
 * one after another and, at the top level only, descends into a Header Extension's nested objects.
 * ListFits compares each known object's stated counts and string lengths with that object's own
 * size.
 */
#include "tags/AsfHeaderCheck.h"

#include <taglib/tiostream.h>

#include <cstdint>
#include <cstring>

#include "engine/AsfObjectIds.h"

namespace {

using Guid = asf::ObjectId;
constexpr const Guid& kHeader = asf::kHeader;
constexpr const Guid& kHeaderExtension = asf::kHeaderExtension;
constexpr const Guid& kContentDescription = asf::kContentDescription;
constexpr const Guid& kExtendedContentDescription = asf::kExtendedContentDescription;
constexpr const Guid& kMetadata = asf::kMetadata;
constexpr const Guid& kMetadataLibrary = asf::kMetadataLibrary;

constexpr uint64_t kObjectHead = 24; // GUID and 64-bit size

// Little-endian over `bytes` bytes, read from the last byte back. Example: 18 00 00 00 00 00 00 00
// read with bytes 8 gives 24.
uint64_t Le(const unsigned char* p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// Compares the object's leading GUID bytes with `guid`.
bool Is(const unsigned char* object, const Guid& guid) {
    return std::memcmp(object, guid, sizeof(Guid)) == 0;
}

// The fewest bytes one entry of an object's list can take: its fixed fields.
bool ListFits(const unsigned char* object, uint64_t size) {
    // Needs size >= kObjectHead, which ObjectsFit checks before calling, so bodySize cannot wrap.
    const unsigned char* body = object + kObjectHead;
    const uint64_t bodySize = size - kObjectHead;
    uint64_t entryBytes = 0;
    // The attribute lists open with a 16-bit count. Content Description instead opens with five
    // 16-bit string lengths, and their sum must fit in the body after those 10 bytes. Any other
    // object passes.
    if (Is(object, kExtendedContentDescription))
        entryBytes = 6; // name length, type, value length
    else if (Is(object, kMetadata) || Is(object, kMetadataLibrary))
        entryBytes = 12; // two indexes, name length, type, 32-bit data length
    else if (Is(object, kContentDescription))
        return bodySize >= 10 && Le(body, 2) + Le(body + 2, 2) + Le(body + 4, 2) + Le(body + 6, 2) +
                                         Le(body + 8, 2) <=
                                     bodySize - 10;
    else
        return true;
    // The count times the least bytes per entry must fit after the count. Example: a count of
    // 65535 needs 393210 bytes, far beyond a 600-byte header, so the header is refused.
    return bodySize >= 2 && Le(body, 2) * entryBytes <= bodySize - 2;
}

// Objects one after another from `at` to `end`, each whole, none past `end`.
bool ObjectsFit(const unsigned char* data, uint64_t at, uint64_t end, int depth) {
    while (at < end) {
        // Fewer bytes remain than a GUID and a size, so the object is cut off.
        if (end - at < kObjectHead)
            return false;
        const unsigned char* object = data + at;
        const uint64_t size = Le(object + 16, 8);
        // A size below 24 could not hold the object's own head. Comparing against end - at, rather
        // than adding, cannot overflow.
        if (size < kObjectHead || size > end - at || !ListFits(object, size))
            return false;
        // Only at depth 0 is a Header Extension descended into; deeper ones are checked as plain
        // objects.
        if (depth == 0 && Is(object, kHeaderExtension)) {
            // Reserved GUID and word, then the size of the nested objects.
            constexpr uint64_t kNested = kObjectHead + 22;
            // The nested size must fit after the 46 bytes before it, so the nested walk ends at or
            // before this object's end.
            if (size < kNested || Le(object + kObjectHead + 18, 4) > size - kNested ||
                !ObjectsFit(data, at + kNested, at + kNested + Le(object + kObjectHead + 18, 4),
                            depth + 1))
                return false;
        }
        // The size is at least 24, so each pass advances and the loop ends.
        at += size;
    }
    return true;
}

} // namespace

bool AsfHeaderFits(TagLib::IOStream& stream) {
    constexpr uint64_t kHeaderHead = kObjectHead + 6; // object count, two reserved bytes
    stream.seek(0);
    // A short read leaves head smaller than kHeaderHead, and the check below refuses it.
    const TagLib::ByteVector head = stream.readBlock(kHeaderHead);
    const long long fileSize = stream.length();
    bool fits = false;
    if (head.size() == kHeaderHead && fileSize > 0 &&
        Is(reinterpret_cast<const unsigned char*>(head.data()), kHeader)) {
        const uint64_t size = Le(reinterpret_cast<const unsigned char*>(head.data()) + 16, 8);
        // The stated size is bounded by the file length before a block that large is read.
        if (size >= kHeaderHead && size <= static_cast<uint64_t>(fileSize)) {
            stream.seek(0);
            const TagLib::ByteVector header = stream.readBlock(static_cast<unsigned long>(size));
            // A short read fails the check. The walk covers the bytes after the header's fixed
            // head up to its stated end.
            fits = header.size() == size &&
                   ObjectsFit(reinterpret_cast<const unsigned char*>(header.data()), kHeaderHead,
                              size, 0);
        }
    }
    // Rewinds in every case, so TagLib starts reading from the beginning.
    stream.seek(0);
    return fits;
}
