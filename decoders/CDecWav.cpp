#include "decoders/CDecWav.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/ByteOrder.h"
#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"

namespace {

bool ReadExact(FILE* file, void* into, size_t bytes) {
    return std::fread(into, 1, bytes, file) == bytes;
}

uint16_t LittleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint64_t LittleEndian64(const uint8_t* p) {
    return LittleEndian32(p) | static_cast<uint64_t>(LittleEndian32(p + 4)) << 32;
}

constexpr uint16_t kWaveFormatIeeeFloat = WAVE_FORMAT_IEEE_FLOAT;
constexpr uint16_t kWaveFormatALaw = 6;
constexpr uint16_t kWaveFormatMuLaw = 7;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// The sub-format GUIDs of PCM and IEEE float share all but their first two
// bytes (the format tag) with every tag-based sub-format.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// A data size its writer never filled in: it was streamed.
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;

// G.711 expansion, as the reference code (and so every other reader) does it.
constexpr int16_t ALawToLinear(uint8_t code) {
    const int a = code ^ 0x55;
    int value = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        value += 8;
    else
        value = (value + 0x108) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? value : -value);
}
constexpr int16_t MuLawToLinear(uint8_t code) {
    const int u = ~code & 0xFF;
    const int value = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<int16_t>((u & 0x80) ? 0x84 - value : value - 0x84);
}
template <int16_t (*Expand)(uint8_t)> constexpr std::array<int16_t, 256> G711Table() {
    std::array<int16_t, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[static_cast<size_t>(code)] = Expand(static_cast<uint8_t>(code));
    return table;
}
constexpr auto kALaw = G711Table<ALawToLinear>();
constexpr auto kMuLaw = G711Table<MuLawToLinear>();
static_assert(kALaw[0xD5] == 8 && kALaw[0x55] == -8 && kMuLaw[0xFF] == 0 && kMuLaw[0x00] == -32124);

template <int BytesPerSample> float SampleToFloat(const uint8_t* p) {
    if constexpr (BytesPerSample == 1) {
        return Pcm8ToFloat(p[0]);
    } else if constexpr (BytesPerSample == 2) {
        int16_t pcm; // the host is little-endian, as the file
        std::memcpy(&pcm, p, 2);
        return Pcm16ToFloat(pcm);
    } else if constexpr (BytesPerSample == 3) {
        // Place the 24 bits at the top of a word so the shift sign-extends.
        const uint32_t word = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 24;
        return Pcm24ToFloat(static_cast<int32_t>(word) >> 8);
    } else {
        return Pcm32ToFloat(static_cast<int32_t>(LittleEndian32(p)));
    }
}

// Deinterleaves whole frames into the outputs (left = channel 0, right = 1),
// each sample made a float by toFloat.
template <class ToFloat>
void ProduceWith(SBuffer* left, SBuffer* right, const uint8_t* bytes, int32_t frames,
                 size_t frameBytes, size_t sampleBytes, ToFloat toFloat) {
    steps::Produce(left, frames,
                   [&](int32_t i) { return toFloat(bytes + static_cast<size_t>(i) * frameBytes); });
    if (right) {
        steps::Produce(right, frames, [&](int32_t i) {
            return toFloat(bytes + static_cast<size_t>(i) * frameBytes + sampleBytes);
        });
    }
}

template <int BytesPerSample>
void ProduceFrames(SBuffer* left, SBuffer* right, const uint8_t* bytes, int32_t frames,
                   size_t frameBytes) {
    ProduceWith(left, right, bytes, frames, frameBytes, BytesPerSample,
                SampleToFloat<BytesPerSample>);
}

// A PCM sample of `bytesPerSample` whose low bits below `validBits` are
// padding: placed at the top of a 32-bit word, the padding cleared.
float MaskedPcmToFloat(const uint8_t* p, int bytesPerSample, int validBits) {
    uint32_t word = 0;
    for (int i = 0; i < bytesPerSample; ++i)
        word |= static_cast<uint32_t>(p[i]) << (8 * (4 - bytesPerSample + i));
    if (bytesPerSample == 1)
        word ^= 0x80000000u; // 8-bit PCM is unsigned
    word &= ~((uint32_t{1} << (32 - validBits)) - 1);
    return Pcm32ToFloat(static_cast<int32_t>(word));
}

// 16 bits, the common case: a constant frame stride lets the compiler turn
// the deinterleaving into vector loads and shuffles.
template <int Channels>
void ProduceFrames16(const ChannelPair& out, const int16_t* pcm, int32_t frames) {
    for (int channel = 0; channel < Channels; ++channel) {
        const int16_t* from = pcm + channel;
        steps::ProduceSegments(out[channel], frames, [&](float* dst, int32_t first, int32_t count) {
            const int16_t* src = from + static_cast<size_t>(first) * Channels;
            for (int32_t i = 0; i < count; ++i)
                dst[i] = Pcm16ToFloat(src[static_cast<size_t>(i) * Channels]);
        });
    }
}

// The stride made a constant for every channel count the chain carries.
void ProduceAll16(const ChannelPair& out, int channels, const int16_t* pcm, int32_t frames) {
    static_assert(kMaxChannels == 8);
    switch (channels) {
    case 1:
        ProduceFrames16<1>(out, pcm, frames);
        break;
    case 2:
        ProduceFrames16<2>(out, pcm, frames);
        break;
    case 3:
        ProduceFrames16<3>(out, pcm, frames);
        break;
    case 4:
        ProduceFrames16<4>(out, pcm, frames);
        break;
    case 5:
        ProduceFrames16<5>(out, pcm, frames);
        break;
    case 6:
        ProduceFrames16<6>(out, pcm, frames);
        break;
    case 7:
        ProduceFrames16<7>(out, pcm, frames);
        break;
    default:
        ProduceFrames16<8>(out, pcm, frames);
        break;
    }
}

} // namespace

bool CDecWav::Open() {
    return OpenOnce([this] {
        totalSamples = 0;
        samplesRead = 0;
        return ParseHeader() ? ResultCode::Success : ResultCode::InvalidHeader;
    });
}

bool CDecWav::ParseHeader() {
    const bool extended = reading == ReadingMode::Extended;
    FILE* in = file.get();
    uint8_t riff[12];
    if (!ReadExact(in, riff, sizeof riff) || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    // RF64 and BW64 keep 64-bit sizes in a ds64 chunk and 0xFFFFFFFF in
    // the 32-bit fields.
    const bool rf64 =
        extended && (std::memcmp(riff, "RF64", 4) == 0 || std::memcmp(riff, "BW64", 4) == 0);
    if (std::memcmp(riff, "RIFF", 4) != 0 && !rf64)
        return false;
    const int64_t fileSize = extended ? StreamSize(in) : 0;
    if (fileSize < 0)
        return false;

    bool formatSeen = false;
    bool dataSeen = false;
    bool ds64Seen = false;
    uint64_t ds64DataSize = 0;
    int64_t dataSize = 0;
    off_t dataStart = 0;
    while (!(formatSeen && dataSeen)) {
        uint8_t chunk[8];
        if (!ReadExact(in, chunk, sizeof chunk))
            return false;
        const uint32_t size = LittleEndian32(chunk + 4);
        long long skip = static_cast<long long>(size) + (size & 1u);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (extended) {
                if (!ParseFormat(in, size))
                    return false;
            } else {
                if (size != 16 || !ReadExact(in, &format, 16) ||
                    format.wFormatTag != WAVE_FORMAT_PCM)
                    return false;
                format.cbSize = 0;
                bytesPerSample = format.wBitsPerSample / 8;
                validBits = format.wBitsPerSample;
            }
            formatSeen = true;
            continue;
        }
        if (rf64 && !ds64Seen && std::memcmp(chunk, "ds64", 4) == 0) {
            uint8_t sizes[16]; // RIFF size, data size
            if (size < sizeof sizes || !ReadExact(in, sizes, sizeof sizes))
                return false;
            ds64DataSize = LittleEndian64(sizes + 8);
            ds64Seen = true;
            skip -= static_cast<long long>(sizeof sizes);
        } else if (std::memcmp(chunk, "data", 4) == 0 && !dataSeen) {
            dataStart = ftello(in);
            if (extended) {
                // A size left at 0 or 0xFFFFFFFF by a writer that streamed
                // or died, or one past the end of the file: the data runs
                // to the end of the file.
                const int64_t available = fileSize - dataStart;
                uint64_t declared = size;
                if (size == kUnknownSize)
                    declared = ds64Seen ? ds64DataSize : 0;
                if (declared == 0 || declared > static_cast<uint64_t>(available))
                    declared = static_cast<uint64_t>(std::max<int64_t>(available, 0));
                dataSize = static_cast<int64_t>(declared);
                skip = dataSize + (dataSize & 1);
            } else {
                dataSize = static_cast<int32_t>(size);
            }
            // Extended reading takes an empty data chunk at the file's end:
            // a selection that held no sound is written so.
            if (dataSize < (extended ? 0 : 1))
                return false;
            dataSeen = true;
            if (formatSeen)
                break;
        }
        // Other chunks (and a data chunk ahead of fmt) are stepped over; the
        // size is unsigned here so a "negative" size can never seek backwards.
        if (fseeko(in, static_cast<off_t>(skip), SEEK_CUR) != 0)
            return false;
    }

    // Widths the reader cannot step through (0, under 8, not whole bytes) and
    // formats that would divide by zero are not headers we understand.
    const int bits = format.wBitsPerSample;
    const bool readableWidth =
        (bits >= 8 && bits <= 32 && bits % 8 == 0) || (coding == Coding::Float && bits == 64);
    if (!readableWidth || format.nChannels == 0 || format.nSamplesPerSec == 0)
        return false;
    if (fseeko(in, dataStart, SEEK_SET) != 0)
        return false;
    totalSamples = dataSize / BytesPerSample();
    if (extended) {
        // G.711 expands to 16-bit PCM; float says it is float, at its own
        // width, so that an output that writes float keeps it.
        const int pcmBits = coding == Coding::Pcm || coding == Coding::Float ? bits : 16;
        format = PcmFormat(format.nSamplesPerSec, format.nChannels, static_cast<uint16_t>(pcmBits));
        if (coding == Coding::Float)
            format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    }
    return true;
}

bool CDecWav::ParseFormat(FILE* in, uint32_t size) {
    uint8_t raw[40] = {};
    const uint32_t taken = std::min<uint32_t>(size, sizeof raw);
    if (size < 16 || !ReadExact(in, raw, taken))
        return false;
    const long long rest = static_cast<long long>(size - taken) + (size & 1u);
    if (rest != 0 && fseeko(in, static_cast<off_t>(rest), SEEK_CUR) != 0)
        return false;
    std::memcpy(&format, raw, 16);
    format.cbSize = 0;
    const int bits = format.wBitsPerSample;
    bytesPerSample = bits / 8;
    validBits = bits;
    uint16_t tag = format.wFormatTag;
    if (tag == kWaveFormatExtensible) {
        if (taken < 40 || LittleEndian16(raw + 16) < 22 ||
            std::memcmp(raw + 26, kSubFormatTail, sizeof kSubFormatTail) != 0)
            return false;
        tag = LittleEndian16(raw + 24);
        if (const int valid = LittleEndian16(raw + 18); valid != 0)
            validBits = valid;
        channelMask = static_cast<uint32_t>(LittleEndian16(raw + 20)) |
                      static_cast<uint32_t>(LittleEndian16(raw + 22)) << 16;
    }
    switch (tag) {
    case WAVE_FORMAT_PCM:
        coding = Coding::Pcm;
        return validBits >= 1 && validBits <= bits;
    case kWaveFormatIeeeFloat:
        coding = Coding::Float;
        validBits = bits;
        return bits == 32 || bits == 64;
    case kWaveFormatALaw:
    case kWaveFormatMuLaw:
        coding = tag == kWaveFormatALaw ? Coding::ALaw : Coding::MuLaw;
        validBits = bits;
        return bits == 8;
    default:
        return false;
    }
}

void CDecWav::Step() {
    const int channels = format.nChannels;
    const int64_t framesLeft = (totalSamples - samplesRead) / channels;
    if (framesLeft < 1) {
        steps::FinishProducer(*this);
        return;
    }
    const auto framesWanted =
        static_cast<int32_t>(std::min<int64_t>(steps::FramesWanted(out), framesLeft));
    if (framesWanted < 1)
        return;

    const int bytesPerSample = BytesPerSample();
    const size_t frameBytes = static_cast<size_t>(bytesPerSample) * channels;
    const size_t bytesWanted = static_cast<size_t>(framesWanted) * frameBytes;
    staging.resize((bytesWanted + 1) / 2);
    const size_t bytesRead = std::fread(staging.data(), 1, bytesWanted, file.get());
    samplesRead += static_cast<int64_t>(bytesRead / bytesPerSample);
    // Only whole frames travel; a torn trailing frame is dropped.
    const int32_t frames = static_cast<int32_t>(bytesRead / frameBytes);
    if (frames < 1) {
        // The file is shorter than its header says: that is the end.
        steps::FinishProducer(*this);
        return;
    }

    const auto* bytes = reinterpret_cast<const uint8_t*>(staging.data());
    if (coding == Coding::Pcm && bytesPerSample == 2 && validBits == 16 &&
        channels <= kMaxChannels) {
        ProduceAll16(out, channels, staging.data(), frames);
        return;
    }
    if (channels > 2) {
        // A wider layout: each pair of channels as a stereo frame would be.
        for (int first = 0; first < std::min(channels, kMaxChannels); first += 2)
            ProduceTwo(out[first], first + 1 < channels ? out[first + 1] : nullptr,
                       bytes + static_cast<size_t>(first * bytesPerSample), frames, frameBytes);
        return;
    }
    if (coding != Coding::Pcm || validBits < 8 * bytesPerSample) {
        ProduceOtherCoding(out.left, out.right, bytes, frames, frameBytes);
        return;
    }
    switch (bytesPerSample) {
    case 1:
        ProduceFrames<1>(out.left, out.right, bytes, frames, frameBytes);
        break;
    case 2:
        ProduceFrames<2>(out.left, out.right, bytes, frames, frameBytes);
        break;
    case 3:
        ProduceFrames<3>(out.left, out.right, bytes, frames, frameBytes);
        break;
    default:
        ProduceFrames<4>(out.left, out.right, bytes, frames, frameBytes);
        break;
    }
}

void CDecWav::ProduceTwo(SBuffer* left, SBuffer* right, const uint8_t* bytes, int32_t frames,
                         size_t frameBytes) {
    if (coding != Coding::Pcm || validBits < 8 * bytesPerSample) {
        ProduceOtherCoding(left, right, bytes, frames, frameBytes);
        return;
    }
    switch (bytesPerSample) {
    case 1:
        ProduceFrames<1>(left, right, bytes, frames, frameBytes);
        break;
    case 2:
        ProduceFrames<2>(left, right, bytes, frames, frameBytes);
        break;
    case 3:
        ProduceFrames<3>(left, right, bytes, frames, frameBytes);
        break;
    default:
        ProduceFrames<4>(left, right, bytes, frames, frameBytes);
        break;
    }
}

void CDecWav::ProduceOtherCoding(SBuffer* left, SBuffer* right, const uint8_t* bytes,
                                 int32_t frames, size_t frameBytes) {
    const size_t sampleBytes = static_cast<size_t>(bytesPerSample);
    switch (coding) {
    case Coding::Float:
        if (bytesPerSample == 4)
            ProduceWith(left, right, bytes, frames, frameBytes, sampleBytes, [](const uint8_t* p) {
                float value;
                std::memcpy(&value, p, sizeof value);
                return value;
            });
        else
            ProduceWith(left, right, bytes, frames, frameBytes, sampleBytes, [](const uint8_t* p) {
                double value;
                std::memcpy(&value, p, sizeof value);
                return static_cast<float>(value);
            });
        break;
    case Coding::ALaw:
        ProduceWith(left, right, bytes, frames, frameBytes, sampleBytes,
                    [](const uint8_t* p) { return Pcm16ToFloat(kALaw[p[0]]); });
        break;
    case Coding::MuLaw:
        ProduceWith(left, right, bytes, frames, frameBytes, sampleBytes,
                    [](const uint8_t* p) { return Pcm16ToFloat(kMuLaw[p[0]]); });
        break;
    case Coding::Pcm:
        ProduceWith(left, right, bytes, frames, frameBytes, sampleBytes, [this](const uint8_t* p) {
            return MaskedPcmToFloat(p, bytesPerSample, validBits);
        });
        break;
    }
}

int CDecWav::GetProgress() {
    if (totalSamples <= 0)
        return 0;
    const double percent = static_cast<double>(samplesRead) / totalSamples * 100.0;
    return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

std::optional<uint64_t> CDecWav::ExactFrames() const {
    if (reading != ReadingMode::Extended || !IsOpened() || format.nChannels == 0)
        return std::nullopt;
    return static_cast<uint64_t>(totalSamples) / format.nChannels;
}

int CDecWav::GetDuration() {
    if (!EnsureOpened())
        return 0;
    return DurationMsToInt(totalSamples * 1000.0 /
                           (static_cast<double>(format.nChannels) * format.nSamplesPerSec));
}
