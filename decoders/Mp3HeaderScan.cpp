#include "decoders/Mp3HeaderScan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5 (1 is reserved).
int VersionBits(uint32_t h) { return static_cast<int>((h >> 19) & 3); }
// Layer bits: 3 Layer I, 2 Layer II, 1 Layer III (0 is reserved).
int LayerBits(uint32_t h) { return static_cast<int>((h >> 17) & 3); }
int BitrateIndex(uint32_t h) { return static_cast<int>((h >> 12) & 15); }
int SampleRateIndex(uint32_t h) { return static_cast<int>((h >> 10) & 3); }
bool IsMono(uint32_t h) { return ((h >> 6) & 3) == 3; }

// ISO/IEC 11172-3 and 13818-3 bitrates in kbit/s by bitrate index 0..14.
constexpr int kMpeg1Bitrates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // Layer III
};
constexpr int kMpeg2Bitrates[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}, // Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},      // Layers II, III
};

uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

bool SeekTo(FILE* file, uint64_t offset) {
    return offset <= static_cast<uint64_t>(std::numeric_limits<off_t>::max()) &&
           fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool FileSize(FILE* file, uint64_t& size) {
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(file);
    if (end < 0 || fseeko(file, here, SEEK_SET) != 0)
        return false;
    size = static_cast<uint64_t>(end);
    return true;
}

// Enough bytes behind a candidate to hold its frame and the next header:
// the longest frame (MPEG-2.5 Layer II at 160 kbit/s, or a free-format
// frame up to 640 kbit/s) is under 3 KB.
constexpr size_t kLookahead = 8192;

bool SameStream(uint32_t a, uint32_t b) {
    // Version, layer, sample-rate index and channel mode.
    constexpr uint32_t kFixed = 0x00180000u | 0x00060000u | 0x00000C00u | 0x000000C0u;
    return (a & kFixed) == (b & kFixed);
}

bool IsFreeFormat(uint32_t h) { return BitrateIndex(h) == 0; }

// The header test with the free-format bitrate index allowed.
bool IsHeaderCandidate(uint32_t h) {
    return IsValidMp3Header(h) || (IsFreeFormat(h) && IsValidMp3Header(h | 0x00001000u));
}

// Bytes of the frame a header with a table bitrate announces, padding included.
size_t FrameBytes(uint32_t h) {
    const uint64_t bitsPerSecond = static_cast<uint64_t>(Mp3TableBitrate(h)) * 1000;
    const auto rate = static_cast<uint64_t>(Mp3SampleRate(h));
    const uint64_t padding = (h >> 9) & 1;
    if (LayerBits(h) == 3) // Layer I counts in 4-byte slots
        return static_cast<size_t>((12 * bitsPerSecond / rate + padding) * 4);
    return static_cast<size_t>(
        static_cast<uint64_t>(Mp3FrameBytesFactor(h)) * bitsPerSecond / rate + padding);
}

bool IsFreeFormatHeaderOf(uint32_t stream, const uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const uint32_t h = BigEndian32(p);
    return IsFreeFormat(h) && IsHeaderCandidate(h) && SameStream(stream, h);
}

// A free-format frame has no length of its own: the next sync of the same
// stream ends it. A sync pattern in the data is far likelier within a few
// kilobytes than at one exact offset, so the frame after it must start where
// one of the same length (give or take the padding) ends, or the file end
// there. Frames are looked for within half the lookahead, which holds two.
bool IsConfirmedFreeFormat(const uint8_t* data, size_t at, size_t have, bool atEnd, uint32_t header,
                           size_t& frameBytes) {
    const size_t slot = LayerBits(header) == 3 ? 4 : 1;
    const size_t last = std::min(have, at + kLookahead / 2) - 4;
    for (size_t next = at + 4; next <= last; ++next) {
        if (!IsFreeFormatHeaderOf(header, data + next))
            continue;
        const size_t length = next - at;
        for (size_t third = next + length - std::min(length, slot); third <= next + length + slot;
             ++third) {
            if (third + 4 > have ? atEnd && third >= have
                                 : IsFreeFormatHeaderOf(header, data + third)) {
                frameBytes = length;
                return true;
            }
        }
        return false;
    }
    return false;
}

// A candidate at `at` in `data` (which holds `have` bytes, all that is left
// of the file when `atEnd`) is a real header when the frame it announces is
// followed by another header of the same stream. A frame that reaches the
// end of the file, or only an ID3v1 tag, may stand alone. A free-format
// frame's length goes to `freeFrameBytes`.
bool IsConfirmed(const uint8_t* data, size_t at, size_t have, bool atEnd, uint32_t header,
                 size_t& freeFrameBytes) {
    if (IsFreeFormat(header))
        return IsConfirmedFreeFormat(data, at, have, atEnd, header, freeFrameBytes);
    const size_t next = at + FrameBytes(header);
    if (next + 4 > have)
        return atEnd;
    if (atEnd && have - next == 128 && std::memcmp(data + next, "TAG", 3) == 0)
        return true;
    const uint32_t h = BigEndian32(data + next);
    return IsValidMp3Header(h) && SameStream(header, h);
}

struct FoundHeader {
    uint64_t offset = 0;
    uint32_t header = 0;
    size_t freeFrameBytes = 0; // free format only
};

// The first offset at or behind `from` (and, given a `limit`, before it)
// that holds a confirmed header. Reads the file in large chunks and only
// tests bytes that can start a sync word, so a long stretch without one
// costs a memchr, not a seek per byte.
bool FindFirstHeader(FILE* file, uint64_t from, FoundHeader& found,
                     uint64_t limit = std::numeric_limits<uint64_t>::max()) {
    constexpr size_t kChunk = 1 << 16;
    if (!SeekTo(file, from))
        return false;
    std::vector<uint8_t> bytes(kChunk + kLookahead);
    uint64_t base = from; // file offset of bytes[0]
    size_t have = 0;
    bool atEnd = false;
    for (;;) {
        while (!atEnd && have < bytes.size()) {
            const size_t got = std::fread(bytes.data() + have, 1, bytes.size() - have, file);
            have += got;
            atEnd = got == 0;
        }
        // Offsets judged in this round: those with the whole lookahead
        // behind them, or all of them once the end of the file is in.
        const size_t judged = atEnd ? have : have - kLookahead;
        const uint8_t* data = bytes.data();
        for (size_t at = 0; at < judged && have >= 4 && at <= have - 4;) {
            const void* sync = std::memchr(data + at, 0xFF, std::min(judged, have - 3) - at);
            if (!sync)
                break;
            at = static_cast<size_t>(static_cast<const uint8_t*>(sync) - data);
            const uint32_t candidate = BigEndian32(data + at);
            if ((data[at + 1] & 0xE0) == 0xE0 && IsHeaderCandidate(candidate) &&
                IsConfirmed(data, at, have, atEnd, candidate, found.freeFrameBytes)) {
                found.offset = base + at;
                found.header = candidate;
                return true;
            }
            ++at;
        }
        if (atEnd || base + judged >= limit)
            return false;
        std::memmove(bytes.data(), bytes.data() + judged, have - judged);
        base += judged;
        have -= judged;
    }
}

// Bitrate in kbit/s of a free-format stream, from the length of its first
// frame without the padding.
int FreeFormatBitrate(uint32_t h, size_t frameBytes) {
    const size_t padding = ((h >> 9) & 1) * (LayerBits(h) == 3 ? 4 : 1);
    const double payload = static_cast<double>(frameBytes > padding ? frameBytes - padding : 0);
    return static_cast<int>(
        std::lround(payload * Mp3SampleRate(h) / (Mp3FrameBytesFactor(h) * 1000.0)));
}

// Samples in one frame: 384 for Layer I, 576 for MPEG-2/2.5 Layer III,
// 1152 otherwise.
uint32_t SamplesPerFrame(uint32_t h) {
    if (LayerBits(h) == 3)
        return 384;
    if (LayerBits(h) == 1 && VersionBits(h) != 3)
        return 576;
    return 1152;
}

// Reads the LAME tag of a Layer III "Xing"/"Info" frame at `offset` (its
// fields start `tagStart` bytes in). lame writes it, and so does FFmpeg's
// muxer ("Lavf"/"Lavc" in the encoder field).
void ReadLameTag(FILE* file, uint64_t offset, uint32_t header, int tagStart, Mp3HeaderScan& scan) {
    if (LayerBits(header) != 1 || IsFreeFormat(header))
        return;
    const size_t frameBytes = FrameBytes(header);
    std::vector<uint8_t> frame(frameBytes);
    if (!SeekTo(file, offset) || std::fread(frame.data(), 1, frameBytes, file) != frameBytes)
        return;
    size_t at = static_cast<size_t>(tagStart);
    if (at + 8 > frameBytes)
        return;
    const uint8_t* xing = frame.data() + at;
    if (std::memcmp(xing, "Xing", 4) != 0 && std::memcmp(xing, "Info", 4) != 0)
        return;
    const uint32_t flags = BigEndian32(xing + 4);
    if (!(flags & 1))
        return; // without the frame count the end cannot be placed
    const uint32_t frames = BigEndian32(xing + 8);
    if ((flags & 2) && at + 16 <= frameBytes) {
        scan.tagFrameStart = offset;
        scan.tagBytes = BigEndian32(xing + 12);
    }
    at += 8 + 4 + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    // Encoder name (9), revision (1), lowpass (1), peak (4), two gains (4),
    // flags (1), bitrate (1), then delay and padding in 12 bits each.
    if (at + 24 > frameBytes)
        return;
    const uint8_t* lame = frame.data() + at;
    if (std::memcmp(lame, "LAME", 4) != 0 && std::memcmp(lame, "Lavf", 4) != 0 &&
        std::memcmp(lame, "Lavc", 4) != 0)
        return;
    scan.lameTag = true;
    scan.tagFrameEnd = offset + frameBytes;
    scan.samplesPerFrame = SamplesPerFrame(header);
    scan.tagFrames = frames;
    scan.encoderDelay = static_cast<uint32_t>(lame[21]) << 4 | lame[22] >> 4;
    scan.encoderPadding = static_cast<uint32_t>(lame[22] & 0x0F) << 8 | lame[23];
}

} // namespace

uint64_t Mp3GaplessSamples(const Mp3HeaderScan& scan) {
    const uint64_t decoded = static_cast<uint64_t>(scan.tagFrames) * scan.samplesPerFrame;
    const uint64_t trimmed = static_cast<uint64_t>(scan.encoderDelay) + scan.encoderPadding;
    return decoded > trimmed ? decoded - trimmed : 0;
}

bool IsMp3TagFrame(const uint8_t* frame, size_t bytes) {
    if (bytes < 4)
        return false;
    const uint32_t header = BigEndian32(frame);
    if (!IsValidMp3Header(header) || LayerBits(header) != 1)
        return false;
    const bool mono = IsMono(header);
    const size_t sideInfoBytes = VersionBits(header) == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const size_t at = 4 + sideInfoBytes;
    return at + 4 <= bytes &&
           (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0);
}

bool IsValidMp3Header(uint32_t h) {
    return (h & 0xFFE00000u) == 0xFFE00000u && VersionBits(h) != 1 && LayerBits(h) != 0 &&
           BitrateIndex(h) != 0 && BitrateIndex(h) != 15 && SampleRateIndex(h) != 3 && (h & 3) != 2;
}

int Mp3SampleRate(uint32_t h) {
    static constexpr int kRates[3] = {44100, 48000, 32000};
    const int base = kRates[SampleRateIndex(h) % 3];
    switch (VersionBits(h)) {
    case 3:
        return base;
    case 2:
        return base / 2;
    default:
        return base / 4;
    }
}

int Mp3TableBitrate(uint32_t h) {
    const int index = BitrateIndex(h) % 15;
    const int layer = LayerBits(h); // 3 = I, 2 = II, 1 = III
    if (VersionBits(h) == 3)
        return kMpeg1Bitrates[(3 - layer) % 3][index];
    return kMpeg2Bitrates[layer == 3 ? 0 : 1][index];
}

int Mp3FrameBytesFactor(uint32_t h) {
    if (LayerBits(h) == 3)
        return 48;
    if (LayerBits(h) == 1 && VersionBits(h) != 3)
        return 72;
    return 144;
}

uint64_t Id3v2TagBytes(const uint8_t start[10]) {
    // "ID3", a version that is never 0xFF, flags, then a 28-bit size stored
    // seven bits per byte (the top bit of each size byte is always clear).
    if (std::memcmp(start, "ID3", 3) != 0 || start[3] == 0xFF || start[4] == 0xFF)
        return 0;
    uint64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (start[i] & 0x80)
            return 0;
        size = size << 7 | start[i];
    }
    const bool hasFooter = (start[5] & 0x10) != 0;
    return 10 + size + (hasFooter ? 10 : 0);
}

int Mp3AverageBitrate(uint32_t header, uint32_t frameCount, uint64_t audioBytes, int headerKbps) {
    if (frameCount != 0 && frameCount != 0xFFFFFFFFu) {
        const double frameBytes = static_cast<double>(audioBytes) / frameCount;
        const double kbps =
            std::trunc(Mp3SampleRate(header) * frameBytes / (Mp3FrameBytesFactor(header) * 1000.0));
        if (kbps >= 1.0)
            return kbps >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                           : static_cast<int>(kbps);
    }
    return headerKbps;
}

int32_t Mp3DurationMs(uint64_t audioBytes, int bitrateKbps) {
    if (bitrateKbps <= 0)
        return 0;
    const float bits = static_cast<float>(audioBytes) * 8.0f;
    const float ms = std::trunc(bits / static_cast<float>(bitrateKbps));
    if (ms >= static_cast<float>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(ms);
}

bool Mp3EndsWhereTagSays(FILE* file, const Mp3HeaderScan& scan) {
    if (scan.tagBytes == 0)
        return false;
    const uint64_t end = scan.tagFrameStart + scan.tagBytes;
    if (end > scan.fileSize)
        return false;
    FoundHeader next;
    return end == scan.fileSize || !FindFirstHeader(file, end, next, end + kMp3WalkBytes);
}

namespace {

// Reads a file through a window of its bytes, moved only when a read falls
// outside it.
class ByteWindow {
  public:
    ByteWindow(FILE* file, uint64_t size) : file(file), size(size), bytes(1 << 16) {}
    // `count` bytes at `offset` (count at most the window), or null when the
    // file ends first.
    const uint8_t* At(uint64_t offset, size_t count) {
        if (offset + count > size)
            return nullptr;
        if (offset < base || offset + count > base + have) {
            base = offset;
            have = SeekTo(file, offset) ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
            if (have < count)
                return nullptr;
        }
        return bytes.data() + (offset - base);
    }

  private:
    FILE* file;
    uint64_t size;
    std::vector<uint8_t> bytes;
    uint64_t base = 0;
    size_t have = 0;
};

} // namespace

bool WalkMp3Frames(FILE* file, const Mp3HeaderScan& scan, uint64_t from, uint64_t byteBudget,
                   Mp3FrameWalk& walk) {
    walk = Mp3FrameWalk{};
    ByteWindow window(file, scan.fileSize);
    // Samples per sample rate, converted once at the end.
    uint64_t samplesAt[9] = {};
    int rates[9] = {};
    uint64_t at = from;
    while (at - from < byteBudget) {
        const uint8_t* bytes = window.At(at, 4);
        if (!bytes)
            break;
        const uint32_t header = BigEndian32(bytes);
        if (!IsValidMp3Header(header)) {
            if (walk.frames == 0 && IsFreeFormat(header) && IsHeaderCandidate(header))
                return false;
            FoundHeader next;
            if (!FindFirstHeader(file, at + 1, next, from + byteBudget))
                break;
            if (IsFreeFormat(next.header))
                return false;
            at = next.offset;
            continue;
        }
        const size_t length = FrameBytes(header);
        const uint8_t* frame = window.At(at, length);
        if (!frame)
            break; // cut short: it does not decode
        if (walk.frames == 0 || !IsMp3TagFrame(frame, length)) {
            ++walk.frames;
            const int version = VersionBits(header) == 3 ? 0 : VersionBits(header) == 2 ? 1 : 2;
            const int slot = version * 3 + SampleRateIndex(header);
            rates[slot] = Mp3SampleRate(header);
            samplesAt[slot] += SamplesPerFrame(header);
        }
        at += length;
    }
    const uint32_t streamRate = scan.format.nSamplesPerSec;
    for (int slot = 0; slot < 9; ++slot)
        if (rates[slot] != 0)
            walk.samples += samplesAt[slot] * streamRate / static_cast<uint32_t>(rates[slot]);
    if (at < scan.fileSize && at - from >= byteBudget) {
        // The rest at the bytes per sample of what was walked.
        const double scale =
            static_cast<double>(scan.fileSize - from) / static_cast<double>(at - from);
        walk.frames = static_cast<uint64_t>(static_cast<double>(walk.frames) * scale);
        walk.samples = static_cast<uint64_t>(static_cast<double>(walk.samples) * scale);
    }
    return true;
}

bool ScanMp3Header(FILE* file, Mp3HeaderScan& scan) {
    if (!FileSize(file, scan.fileSize))
        return false;

    // A leading ID3v2 tag is no audio: a cover picture inside it can hold a
    // pattern that passes the header test.
    scan.audioStart = 0;
    uint8_t id3[10];
    if (SeekTo(file, 0) && std::fread(id3, 1, sizeof id3, file) == sizeof id3)
        scan.audioStart = Id3v2TagBytes(id3);

    FoundHeader found;
    if (!FindFirstHeader(file, scan.audioStart, found))
        return false;
    const uint64_t offset = found.offset;
    const uint32_t header = found.header;
    scan.firstFrame = offset;
    scan.tagFrameStart = 0;
    scan.tagBytes = 0;

    const bool mono = IsMono(header);
    const bool mpeg1 = VersionBits(header) == 3;
    const int sideInfoBytes = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    uint8_t xing[12];
    if (!SeekTo(file, offset + 4 + static_cast<uint64_t>(sideInfoBytes)) ||
        std::fread(xing, 1, sizeof xing, file) != sizeof xing)
        return false;
    scan.frameCount = 0;
    if (std::memcmp(xing, "Xing", 4) == 0)
        scan.frameCount = (xing[7] & 1) ? BigEndian32(xing + 8) : 0xFFFFFFFFu;
    scan.lameTag = false;
    ReadLameTag(file, offset, header, 4 + sideInfoBytes, scan);
    // FFmpeg's muxer writes its tag frame in plain stereo ahead of
    // joint-stereo audio, so the header test above passes over it: it is
    // the frame right in front of the confirmed one.
    uint8_t before[4];
    if (!scan.lameTag && offset > scan.audioStart && SeekTo(file, scan.audioStart) &&
        std::fread(before, 1, sizeof before, file) == sizeof before) {
        const uint32_t tagHeader = BigEndian32(before);
        if (IsValidMp3Header(tagHeader) && scan.audioStart + FrameBytes(tagHeader) == offset &&
            (tagHeader & 0xFFFFFC00u & ~0x0000F000u) == (header & 0xFFFFFC00u & ~0x0000F000u))
            ReadLameTag(file, scan.audioStart, tagHeader,
                        4 + (mpeg1 ? (IsMono(tagHeader) ? 17 : 32) : (IsMono(tagHeader) ? 9 : 17)),
                        scan);
    }

    WAVEFORMATEX& f = scan.format;
    f = PcmFormat(static_cast<uint32_t>(Mp3SampleRate(header)), mono ? 1 : 2, 16);

    if (!SeekTo(file, scan.audioStart))
        return false;
    const uint64_t audioBytes = scan.fileSize - scan.audioStart;
    const int headerKbps = IsFreeFormat(header) ? FreeFormatBitrate(header, found.freeFrameBytes)
                                                : Mp3TableBitrate(header);
    scan.durationMs = Mp3DurationMs(
        audioBytes, Mp3AverageBitrate(header, scan.frameCount, audioBytes, headerKbps));
    return true;
}
