#include "smaf/SmafWriter.h"

#include <cstring>
#include <iterator>
#include <limits>

#include "smaf/WscCnv.h"
#include "smaf/YamahaAdpcm.h"

// The SMAF file we write: one audio track holding one wave, played once.
// Chunk ids are four bytes, chunk sizes big-endian 32-bit and exclusive of
// the 8-byte chunk header.
//
//   "MMMD" size                      size covers everything after it, CRC too
//     "CNTI" 5                       contents class, contents type (both from
//                                    CntInfo), code type 0, copy status 0,
//                                    copy count 0
//     "ATR\0" size                   audio track 0
//       format type 0, sequence type 0
//       wave type: stereo << 7 | format << 4 | rate code
//           format 1: Yamaha 4-bit ADPCM; 0: two's complement PCM
//           rate code 0..4: 4000, 8000, 11025, 22050, 44100 Hz
//       wave base bit: 0 (4-bit ADPCM) or 3 (16-bit PCM)
//       time base of durations and of gate times (same code twice):
//           2, 3, 0x10 .. 0x13 = 4, 5, 10, 20, 40, 50 ms, the finest whose
//           gate time fits
//       "Atsq" size                  the sequence:
//           duration 0, event 0x01 (channel 0, wave 1), gate time = length
//           duration = length, 0xFF 0x00 (no operation)
//           0x00 0x00 0x00 0x00 (end of sequence)
//       "Awa\x01" size               wave 1:
//           ADPCM mono: two samples a byte, the earlier in the low nibble;
//               an odd last sample is repeated in the high nibble
//           ADPCM stereo: one frame a byte, left low, right high
//           PCM: big-endian 16-bit samples, interleaved left, right
//   CRC-16/CCITT (polynomial 0x1021, initial 0xFFFF) of every byte before
//   it, inverted, big-endian
//
// Durations and gate times are SMAF's variable-length numbers: below 128 one
// byte, else 0x80 | (v - 128) >> 7 and (v - 128) & 0x7F, so at most 16511
// ticks: 66 s at 4 ms, 825 s at 50 ms. A longer wave cannot be played by one
// event and is refused as inadequate playtime.

namespace smaf {

namespace {

struct TimeBase {
    uint8_t code;
    uint32_t milliseconds;
};
constexpr TimeBase kTimeBases[] = {{0x02, 4},  {0x03, 5},  {0x10, 10},
                                   {0x11, 20}, {0x12, 40}, {0x13, 50}};

constexpr uint32_t kMaxTicks = 128 + 0x3FFF;
static_assert(kMaxTicks * kTimeBases[std::size(kTimeBases) - 1].milliseconds ==
                  kLongestWaveMilliseconds,
              "callers are told the longest wave the coarsest time base holds");

constexpr size_t kChunkHeader = 8;
constexpr size_t kCntiBody = 5;
constexpr size_t kTrackParams = 6;
constexpr size_t kCrcBytes = 2;

size_t VarLengthBytes(uint32_t v) { return v < 128 ? 1 : 2; }

class Out {
  public:
    explicit Out(uint8_t* at) : at(at) {}
    void Byte(uint32_t v) { *at++ = static_cast<uint8_t>(v); }
    void Be16(uint32_t v) {
        Byte(v >> 8);
        Byte(v);
    }
    void Be32(uint32_t v) {
        Be16(v >> 16);
        Be16(v);
    }
    void Tag(const char* id) {
        std::memcpy(at, id, 4);
        at += 4;
    }
    void Chunk(const char* id, size_t size) {
        Tag(id);
        Be32(static_cast<uint32_t>(size));
    }
    void VarLength(uint32_t v) {
        if (v < 128) {
            Byte(v);
            return;
        }
        v -= 128;
        Byte(0x80 | v >> 7);
        Byte(v & 0x7F);
    }
    uint8_t* at;
};

int16_t SampleAt(const uint8_t* samples, size_t index) {
    return static_cast<int16_t>(samples[2 * index] | samples[2 * index + 1] << 8);
}

void WriteAdpcm(const SmafRequest& request, uint8_t* out) {
    YamahaAdpcm left, right;
    if (request.channels == 2) {
        for (uint32_t frame = 0; frame < request.frames; ++frame) {
            const uint8_t low = left.Encode(SampleAt(request.samples, 2 * size_t{frame}));
            const uint8_t high = right.Encode(SampleAt(request.samples, 2 * size_t{frame} + 1));
            *out++ = static_cast<uint8_t>(low | high << 4);
        }
        return;
    }
    for (uint32_t frame = 0; frame < request.frames; frame += 2) {
        const int16_t first = SampleAt(request.samples, frame);
        const int16_t second =
            frame + 1 < request.frames ? SampleAt(request.samples, frame + 1) : first;
        const uint8_t low = left.Encode(first);
        *out++ = static_cast<uint8_t>(low | left.Encode(second) << 4);
    }
}

void WritePcm(const SmafRequest& request, uint8_t* out) {
    const size_t count = size_t{request.frames} * request.channels;
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = request.samples[2 * i + 1];
        out[2 * i + 1] = request.samples[2 * i];
    }
}

uint16_t Crc16(const uint8_t* bytes, size_t count) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

int32_t Refuse(uint32_t* status, StatusCode code) {
    *status = code;
    return kFailed;
}

int32_t WriteSmaf(const SmafRequest& request, uint8_t* output, uint32_t outputSize,
                  uint32_t* status) {
    int rateCode = -1;
    for (int i = 0; i < static_cast<int>(std::size(kWaveRates)); ++i)
        if (kWaveRates[i] == request.sampleRate)
            rateCode = i;
    if (rateCode < 0)
        return Refuse(status, kInvalidSamplingFrequency);
    if (request.frames == 0)
        return Refuse(status, kInadequatePlaytime);

    const uint64_t lengthMs =
        (uint64_t{request.frames} * 1000 + request.sampleRate - 1) / request.sampleRate;
    const TimeBase* timeBase = nullptr;
    uint32_t ticks = 0;
    for (const TimeBase& candidate : kTimeBases) {
        const uint64_t needed = (lengthMs + candidate.milliseconds - 1) / candidate.milliseconds;
        if (needed <= kMaxTicks) {
            timeBase = &candidate;
            ticks = static_cast<uint32_t>(needed);
            break;
        }
    }
    if (!timeBase)
        return Refuse(status, kInadequatePlaytime);

    const bool stereo = request.channels == 2;
    const uint64_t waveBytes =
        request.adpcm ? (stereo ? uint64_t{request.frames} : (uint64_t{request.frames} + 1) / 2)
                      : uint64_t{request.frames} * request.channels * 2;
    const size_t sequenceBytes = 2 + 2 * VarLengthBytes(ticks) + 2 + 4;
    const uint64_t trackBytes =
        kTrackParams + kChunkHeader + sequenceBytes + kChunkHeader + waveBytes;
    const uint64_t total =
        kChunkHeader + kChunkHeader + kCntiBody + kChunkHeader + trackBytes + kCrcBytes;
    if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return Refuse(status, kRamSizeOverflow);
    if (total > outputSize)
        return kOutputTooSmall;

    Out out(output);
    out.Chunk("MMMD", total - kChunkHeader);
    out.Chunk("CNTI", kCntiBody);
    out.Byte(request.contentsClass);
    out.Byte(request.contentsType);
    out.Byte(0);
    out.Byte(0);
    out.Byte(0);
    out.Chunk("ATR\0", trackBytes);
    out.Byte(0);
    out.Byte(0);
    out.Byte((stereo ? 0x80 : 0) | (request.adpcm ? 0x10 : 0) | rateCode);
    out.Byte(request.adpcm ? 0 : 3);
    out.Byte(timeBase->code);
    out.Byte(timeBase->code);
    out.Chunk("Atsq", sequenceBytes);
    out.Byte(0);
    out.Byte(0x01);
    out.VarLength(ticks);
    out.VarLength(ticks);
    out.Byte(0xFF);
    out.Byte(0x00);
    out.Be32(0);
    out.Chunk("Awa\x01", waveBytes);
    if (request.adpcm)
        WriteAdpcm(request, out.at);
    else
        WritePcm(request, out.at);
    out.at += waveBytes;
    out.Be16(Crc16(output, static_cast<size_t>(out.at - output)));
    return static_cast<int32_t>(total);
}

} // namespace
} // namespace smaf

extern "C" SMAF_EXPORT int32_t CnvMA5SMAF_Write(const smaf::SmafRequest* request, uint8_t* output,
                                                uint32_t outputSize, uint32_t* status) {
    return smaf::WriteSmaf(*request, output, outputSize, status);
}
