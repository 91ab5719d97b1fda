/*
 * Names a file's format from its first 16 bytes, looking past a leading ID3v2 tag. Fixed magic
 * strings and the bytes of kAsfHeaderGuid are tried first. Only when none of them matches does a
 * four-byte MPEG header lead to a full MP3 header scan from the file's start, which must confirm
 * it.
 */
#include "job/ContentSniff.h"

#include <cstdint>
#include <cstring>

#include "codecs/aac/AacHeaderInfo.h"
#include "decoders/Mp3HeaderScan.h"

namespace {

constexpr size_t kHeadBytes = 16;
constexpr uint8_t kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// False when the head is too short to hold the magic at `at`, so a short read never matches;
// `magic` must be NUL-terminated.
bool Starts(const uint8_t* head, size_t length, const char* magic, size_t at = 0) {
    const size_t size = std::strlen(magic);
    return length >= at + size && std::memcmp(head + at, magic, size) == 0;
}

// Magic that needs nothing more than the bytes themselves.
std::optional<FormatId> ByMagic(const uint8_t* head, size_t length) {
    // A WAV needs both the container tag at byte 0 and "WAVE" at byte 8.
    if ((Starts(head, length, "RIFF") || Starts(head, length, "RF64") ||
         Starts(head, length, "BW64")) &&
        Starts(head, length, "WAVE", 8))
        return FormatId::Wav;
    if (Starts(head, length, "OggS"))
        return FormatId::Ogg;
    if (Starts(head, length, "fLaC"))
        return FormatId::Flac;
    // This tag is matched at byte 4, after the first box's four-byte size.
    if (Starts(head, length, "ftyp", 4))
        return FormatId::Mp4;
    if (Starts(head, length, "#!AMR\n"))
        return FormatId::Amr;
    if (length >= sizeof kAsfHeaderGuid &&
        std::memcmp(head, kAsfHeaderGuid, sizeof kAsfHeaderGuid) == 0)
        return FormatId::Wma;
    if (Starts(head, length, "ADIF"))
        return FormatId::Aac;
    if (length >= 2 && IsAdtsSync(head))
        return FormatId::Aac;
    return std::nullopt;
}

// Returns the number of bytes read. A failed seek returns 0, which the magic checks then treat as
// an empty head.
size_t ReadAt(FILE* file, uint64_t offset, uint8_t* into, size_t bytes) {
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return 0;
    return std::fread(into, 1, bytes, file);
}

} // namespace

std::optional<FormatId> SniffContent(FILE* file) {
    uint8_t head[kHeadBytes];
    size_t length = ReadAt(file, 0, head, sizeof head);
    // An ID3v2 tag says nothing of what follows it (MP3 mostly, but AAC and
    // others carry one too): look behind it.
    uint64_t audioStart = 0;
    // Id3v2TagBytes is given the head only when it holds at least ten bytes; a result of 0 keeps
    // the head as it was read.
    if (length >= 10)
        audioStart = Id3v2TagBytes(head);
    // The head is read again from behind the tag. A shorter read there shrinks length, and ByMagic
    // and the header test see only what was read.
    if (audioStart != 0)
        length = ReadAt(file, audioStart, head, sizeof head);
    if (const auto format = ByMagic(head, length))
        return format;
    // Big-endian: the first byte becomes the top of the word. Under four bytes, the header is 0.
    const uint32_t header = length >= 4 ? static_cast<uint32_t>(head[0]) << 24 |
                                              static_cast<uint32_t>(head[1]) << 16 |
                                              static_cast<uint32_t>(head[2]) << 8 | head[3]
                                        : 0;
    if (IsValidMp3Header(header)) {
        Mp3HeaderScan scan;
        // The scan restarts from the file's start, tag included, so a sync word that only looks
        // valid is refused unless ScanMp3Header confirms it.
        if (fseeko(file, 0, SEEK_SET) == 0 && ScanMp3Header(file, scan))
            return FormatId::Mp3;
    }
    return std::nullopt;
}
