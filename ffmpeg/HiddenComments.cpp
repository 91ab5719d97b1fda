/*
 * Finds the four-byte comment counts in the headers of a FLAC or Ogg file and records patches that
 * read them as 0, which Apply then lays over any later read of the file. Find first steps over a
 * leading ID3v2 tag, then walks FLAC metadata blocks or Ogg header pages. For Ogg, each zeroed
 * count changes its page, so a second patch puts a recomputed checksum into that page. The file
 * itself is only read, never written.
 */
#include "ffmpeg/HiddenComments.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// More metadata blocks, or header pages before each stream's comments, than
// any real file has; a file past them keeps what the rest holds.
constexpr int kMaxFlacBlocks = 1024;
constexpr int kMaxOggHeaderPages = 64;

// A short read counts as failure, so a truncated file ends each scan quietly with whatever patches
// were already found.
bool ReadAt(FILE* file, uint64_t offset, uint8_t* into, size_t length) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(into, 1, length, file) == length;
}

// Vorbis comment lengths and Ogg page fields are little-endian.
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool StartsWith(const uint8_t* bytes, size_t length, std::string_view magic) {
    return length >= magic.size() && std::memcmp(bytes, magic.data(), magic.size()) == 0;
}

// Ogg's page checksum: CRC-32 of polynomial 0x04C11DB7, unreflected, from 0.
uint32_t OggCrc(const std::vector<uint8_t>& page) {
    uint32_t crc = 0;
    for (const uint8_t byte : page) {
        // Feeds each byte in most significant bit first; there is no final inversion.
        crc ^= uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The bytes before the vendor string of a comment header, by the codec its
// stream's first packet names; 0 for a codec we leave alone.
size_t CommentPrefix(const uint8_t* firstPacket, size_t length) {
    if (StartsWith(firstPacket, length, "OpusHead"))
        return 8; // "OpusTags"
    if (StartsWith(firstPacket, length, "\x01vorbis"))
        return 7; // "\x03vorbis"
    if (StartsWith(firstPacket, length,
                   "\x7f"
                   "FLAC"))
        return 4; // a metadata block's header
    // A 0 keeps the stream from being tracked at all.
    return 0;
}

} // namespace

HiddenComments HiddenComments::Find(FILE* file) {
    HiddenComments found;
    uint8_t head[10];
    uint64_t start = 0;
    if (ReadAt(file, 0, head, sizeof head) && StartsWith(head, sizeof head, "ID3")) {
        // A FLAC file may start with an ID3v2 tag: a synchsafe size, and a
        // footer when its flag says so.
        start = 10 + (uint64_t{head[6] & 0x7Fu} << 21 | uint64_t{head[7] & 0x7Fu} << 14 |
                      uint64_t{head[8] & 0x7Fu} << 7 | uint64_t{head[9] & 0x7Fu});
        // Bit 0x10 of the flags announces a ten-byte footer. Example: size bytes 0x00 0x00 0x02
        // 0x01 give 2·128+1 = 257, so start is 267 before any footer.
        if (head[5] & 0x10)
            start += 10;
    }
    if (!ReadAt(file, start, head, 4))
        return found;
    if (StartsWith(head, 4, "fLaC"))
        found.FindInFlac(file, start + 4);
    else if (start == 0 && StartsWith(head, 4, "OggS"))
        found.FindInOgg(file);
    return found;
}

void HiddenComments::FindInFlac(FILE* file, uint64_t at) {
    for (int block = 0; block < kMaxFlacBlocks; ++block) {
        uint8_t header[8];
        if (!ReadAt(file, at, header, 4))
            return;
        // Each block header is a type byte whose bit 7 marks the last block, followed by a 24-bit
        // big-endian length.
        const uint32_t length = uint32_t{header[1]} << 16 | uint32_t{header[2]} << 8 | header[3];
        constexpr uint8_t kVorbisComment = 4;
        // A length of at least 8 leaves room for the vendor length and the count.
        if ((header[0] & 0x7F) == kVorbisComment && length >= 8 &&
            ReadAt(file, at + 4, header + 4, 4)) {
            const uint64_t vendor = Le32(header + 4);
            // The count follows the vendor string, so this check keeps it inside the block.
            // Example: a block at 100 with a 32-byte vendor has its count at 140.
            if (vendor <= length - 8)
                Add(at + 8 + vendor, {0, 0, 0, 0});
        }
        if (header[0] & 0x80) // the last block
            return;
        at += 4 + uint64_t{length};
    }
}

void HiddenComments::FindInOgg(FILE* file) {
    // The streams whose comments are hidden, and whether their second page,
    // which the comment header starts, has been seen.
    struct Stream {
        uint32_t serial;
        size_t prefix;
        bool done;
    };
    std::vector<Stream> streams;
    uint64_t at = 0;
    for (int page = 0; page < kMaxOggHeaderPages; ++page) {
        uint8_t header[27 + 255];
        // Byte 26 is the segment count, at most 255, which the header buffer is sized for.
        if (!ReadAt(file, at, header, 27) || !StartsWith(header, 27, "OggS") ||
            !ReadAt(file, at + 27, header + 27, header[26]))
            return;
        const size_t headerLength = 27 + size_t{header[26]};
        size_t bodyLength = 0;
        // The body length is the sum of the lacing values.
        for (size_t i = 27; i < headerLength; ++i)
            bodyLength += header[i];
        const uint8_t flags = header[5];
        const uint32_t serial = Le32(header + 14);
        const auto stream = std::find_if(streams.begin(), streams.end(),
                                         [&](const Stream& s) { return s.serial == serial; });
        constexpr uint8_t kContinued = 1, kFirstPage = 2;
        if (flags & kFirstPage) {
            uint8_t first[8];
            // Eight bytes cover the longest magic CommentPrefix checks.
            const size_t got = std::min(bodyLength, sizeof first);
            if (ReadAt(file, at + headerLength, first, got))
                if (const size_t prefix = CommentPrefix(first, got))
                    streams.push_back({serial, prefix, false});
        } else if (stream != streams.end() && !stream->done) {
            // Marked before reading, so a stream whose comment page fails any check is not looked
            // for again on later pages.
            stream->done = true;
            std::vector<uint8_t> bytes(headerLength + bodyLength);
            // A page that continues an earlier packet does not start with the comment header, so
            // it is skipped.
            if (!(flags & kContinued) && ReadAt(file, at, bytes.data(), bytes.size())) {
                const size_t vendorAt = headerLength + stream->prefix;
                if (vendorAt + 4 <= bytes.size()) {
                    // Summed in 64 bits so a huge vendor length cannot wrap past the bounds check;
                    // a count lying beyond this page is left alone.
                    const uint64_t countAt = vendorAt + 4 + uint64_t{Le32(&bytes[vendorAt])};
                    if (countAt + 4 <= bytes.size()) {
                        std::fill_n(&bytes[countAt], 4, 0);
                        // The checksum field must be zero while the page's checksum is computed.
                        std::fill_n(&bytes[22], 4, 0);
                        const uint32_t crc = OggCrc(bytes);
                        Add(at + 22,
                            {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                             static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)});
                        Add(at + countAt, {0, 0, 0, 0});
                    }
                }
            }
        }
        // Stops once every tracked stream has had its comment page; with no tracked stream the
        // walk runs to the page limit.
        if (!streams.empty() &&
            std::all_of(streams.begin(), streams.end(), [](const Stream& s) { return s.done; }))
            return;
        at += headerLength + bodyLength;
    }
}

void HiddenComments::Add(uint64_t offset, std::vector<uint8_t> bytes) {
    patches.push_back({offset, std::move(bytes)});
}

// Copies the overlap of each patch with the range read. Example: a four-byte patch at 140 and a
// 12-byte read from 130 overlap on 140 to 142, so patch bytes 0 and 1 land at bytes[10] and
// bytes[11].
void HiddenComments::Apply(uint64_t offset, uint8_t* bytes, size_t length) const {
    for (const Patch& patch : patches) {
        const uint64_t from = std::max(offset, patch.offset);
        const uint64_t to = std::min(offset + length, patch.offset + patch.bytes.size());
        if (from < to)
            std::copy(patch.bytes.begin() + static_cast<std::ptrdiff_t>(from - patch.offset),
                      patch.bytes.begin() + static_cast<std::ptrdiff_t>(to - patch.offset),
                      bytes + (from - offset));
    }
}
