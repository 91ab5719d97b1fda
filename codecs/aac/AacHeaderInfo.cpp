#include "codecs/aac/AacHeaderInfo.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <sys/types.h>

#include "engine/SampleMath.h"

bool IsAdtsSync(const uint8_t* bytes) { return bytes[0] == 0xFF && (bytes[1] & 0xF6) == 0xF0; }

unsigned AdtsLayout(const uint8_t* header) {
    const unsigned rateIndex = (header[2] >> 2) & 15u;
    const unsigned channels = (header[2] & 1u) << 2 | header[3] >> 6;
    return rateIndex << 3 | channels;
}

namespace {

// The ADIF fields are bit-packed, most significant bit first.
class BitReader {
  public:
    BitReader(const uint8_t* bytes, size_t count) : bytes(bytes), bitCount(count * 8) {}
    // The next `width` bits; false when the bytes run out first.
    bool Read(unsigned width, uint32_t& value) {
        value = 0;
        for (unsigned i = 0; i < width; ++i, ++bit) {
            if (bit >= bitCount)
                return false;
            value = value << 1 | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        return true;
    }

  private:
    const uint8_t* bytes;
    size_t bitCount;
    size_t bit = 0;
};

// The 23-bit bitrate of an ADIF header, 0 when the header is cut short.
uint32_t AdifBitrate(const uint8_t* header, size_t count) {
    BitReader bits(header, count);
    uint32_t copyrightIdPresent = 0, skipped = 0, bitrate = 0;
    if (!bits.Read(1, copyrightIdPresent))
        return 0;
    if (copyrightIdPresent)
        for (int i = 0; i < 9; ++i) // 72-bit copyright id
            if (!bits.Read(8, skipped))
                return 0;
    // original_copy, home, bitstream_type
    if (!bits.Read(3, skipped) || !bits.Read(23, bitrate))
        return 0;
    return bitrate;
}

// Counts the ADTS frames from the current position. False when the first
// frame names a reserved sampling rate.
bool CountAdtsFrames(FILE* file, AacHeaderInfo& info) {
    uint8_t header[10];
    uint32_t frames = 0;
    unsigned rateIndex = 0;
    uint64_t framesAt[16] = {}; // by rate index, each part's first frame left out
    unsigned partLayout = ~0u;
    while (std::fread(header, 1, sizeof header, file) == sizeof header && IsAdtsSync(header)) {
        if (frames == 0)
            rateIndex = (header[2] >> 2) & 15u;
        const long frameLength =
            static_cast<long>((header[3] & 3u) << 11 | header[4] << 3 | header[5] >> 5);
        // Shorter than what was just read: the count would stand still or
        // go backwards.
        if (frameLength < 10)
            break;
        if (fseeko(file, frameLength - 10, SEEK_CUR) != 0)
            break;
        ++frames;
        if (AdtsLayout(header) != partLayout)
            partLayout = AdtsLayout(header);
        else
            ++framesAt[(header[2] >> 2) & 15u];
    }
    if (frames == 0)
        return true;
    info.samplingRate = AacSamplingRate(rateIndex);
    if (info.samplingRate == 0)
        return false;
    for (unsigned index = 0; index < 16; ++index)
        if (const uint32_t rate = AacSamplingRate(index); rate != 0)
            info.decodedSamples += framesAt[index] * 1024 * info.samplingRate / rate;
    const float framesPerSecond = static_cast<float>(info.samplingRate) / 1024.0f;
    info.length = DurationMsToInt(
        std::floor(static_cast<double>(static_cast<float>(frames) / framesPerSecond)) * 1000.0);
    return true;
}

} // namespace

uint32_t AacSamplingRate(unsigned index) {
    static constexpr uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                          24000, 22050, 16000, 12000, 11025, 8000};
    return index < std::size(kRates) ? kRates[index] : 0;
}

// The object type (5 bits, or 11 when escaped), the rate index (4 bits, or
// 28 when the rate is explicit), then the channel configuration.
AacConfig ReadAacConfig(const std::vector<uint8_t>& config) {
    BitReader bits(config.data(), config.size());
    AacConfig read;
    uint32_t value = 0;
    if (!bits.Read(5, value) || (value == 31 && !bits.Read(6, value)) || !bits.Read(4, value))
        return read;
    uint32_t rate = AacSamplingRate(value);
    if (value == 15 && !bits.Read(24, rate))
        return read;
    read.coreRate = rate;
    if (bits.Read(4, value))
        read.channels = static_cast<int>(value);
    return read;
}

int ReadAacHeaderInfo(FILE* file, AacHeaderInfo& info) {
    info = AacHeaderInfo{};
    if (fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ftello(file);
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    uint64_t audioSize = static_cast<uint64_t>(end);

    uint8_t start[10];
    if (std::fread(start, 1, sizeof start, file) == sizeof start &&
        std::memcmp(start, "ID3", 3) == 0) {
        const uint32_t tagSize = (start[6] & 0x7Fu) << 21 | (start[7] & 0x7Fu) << 14 |
                                 (start[8] & 0x7Fu) << 7 | (start[9] & 0x7Fu);
        info.tagBytes = tagSize + 10;
    }
    if (fseeko(file, info.tagBytes, SEEK_SET) != 0)
        return -1;
    audioSize = audioSize > info.tagBytes ? audioSize - info.tagBytes : 0;

    uint8_t sync[4];
    if (std::fread(sync, 1, 2, file) != 2)
        return -1;
    if (std::memcmp(sync, "AD", 2) == 0) {
        // "AD" followed by anything but "IF" is no header at all.
        if (std::fread(sync + 2, 1, 2, file) != 2 || std::memcmp(sync, "ADIF", 4) != 0)
            return -1;
        uint8_t adif[30];
        const size_t got = std::fread(adif, 1, sizeof adif, file);
        info.headerType = 1;
        info.bitrate = AdifBitrate(adif, got);
        // A variable-rate stream states no bitrate and so no length.
        if (info.bitrate != 0)
            info.length = DurationMsToInt(static_cast<double>(audioSize) * 8000.0 / info.bitrate);
        return 0;
    }
    if (IsAdtsSync(sync)) {
        info.headerType = 2;
        if (fseeko(file, info.tagBytes, SEEK_SET) != 0)
            return -1;
        return CountAdtsFrames(file, info) ? 0 : -1;
    }
    return -1;
}
