#include "decoders/CDecWav.h"

#include <algorithm>
#include <cstring>

#include "engine/ByteOrder.h"
#include "engine/Result.h"
#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"

namespace {

bool ReadExact(FILE* file, void* into, size_t bytes) {
    return std::fread(into, 1, bytes, file) == bytes;
}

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

// Deinterleaves whole frames into the outputs (left = channel 0, right = 1).
template <int BytesPerSample>
void ProduceFrames(SBuffer* left, SBuffer* right, const uint8_t* bytes, int32_t frames,
                   size_t frameBytes) {
    steps::Produce(left, frames, [&](int32_t i) {
        return SampleToFloat<BytesPerSample>(bytes + static_cast<size_t>(i) * frameBytes);
    });
    if (right) {
        steps::Produce(right, frames, [&](int32_t i) {
            return SampleToFloat<BytesPerSample>(bytes + static_cast<size_t>(i) * frameBytes +
                                                 BytesPerSample);
        });
    }
}

// 16 bits, the common case: a constant frame stride lets the compiler turn
// the deinterleaving into vector loads and shuffles.
template <int Channels>
void ProduceFrames16(SBuffer* left, SBuffer* right, const int16_t* pcm, int32_t frames) {
    for (int channel = 0; channel < Channels; ++channel) {
        const int16_t* from = pcm + channel;
        steps::ProduceSegments(
            channel == 0 ? left : right, frames, [&](float* dst, int32_t first, int32_t count) {
                const int16_t* src = from + static_cast<size_t>(first) * Channels;
                for (int32_t i = 0; i < count; ++i)
                    dst[i] = Pcm16ToFloat(src[static_cast<size_t>(i) * Channels]);
            });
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
    FILE* in = file.get();
    uint8_t riff[12];
    if (!ReadExact(in, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;

    bool formatSeen = false;
    bool dataSeen = false;
    int32_t dataSize = 0;
    long dataStart = 0;
    while (!(formatSeen && dataSeen)) {
        uint8_t chunk[8];
        if (!ReadExact(in, chunk, sizeof chunk))
            return false;
        const uint32_t size = LittleEndian32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size != 16 || !ReadExact(in, &format, 16) || format.wFormatTag != WAVE_FORMAT_PCM)
                return false;
            format.cbSize = 0;
            formatSeen = true;
            continue;
        }
        if (std::memcmp(chunk, "data", 4) == 0 && !dataSeen) {
            if (static_cast<int32_t>(size) < 1)
                return false;
            dataSize = static_cast<int32_t>(size);
            dataStart = std::ftell(in);
            dataSeen = true;
            if (formatSeen)
                break;
        }
        // Other chunks (and a data chunk ahead of fmt) are stepped over; the
        // size is unsigned here so a "negative" size can never seek backwards.
        const long long skip = static_cast<long long>(size) + (size & 1u);
        if (fseeko(in, static_cast<off_t>(skip), SEEK_CUR) != 0)
            return false;
    }

    // Widths the reader cannot step through (0, under 8, not whole bytes) and
    // formats that would divide by zero are not headers we understand.
    const int bits = format.wBitsPerSample;
    if (bits < 8 || bits > 32 || bits % 8 != 0 || format.nChannels == 0 ||
        format.nSamplesPerSec == 0)
        return false;
    if (std::fseek(in, dataStart, SEEK_SET) != 0)
        return false;
    totalSamples = dataSize / BytesPerSample();
    return true;
}

void CDecWav::Step() {
    const int channels = format.nChannels;
    const int32_t framesLeft = (totalSamples - samplesRead) / channels;
    if (framesLeft < 1) {
        steps::FinishProducer(*this);
        return;
    }
    const int32_t framesWanted = std::min(steps::FramesWanted(out), framesLeft);
    if (framesWanted < 1)
        return;

    const int bytesPerSample = BytesPerSample();
    const size_t frameBytes = static_cast<size_t>(bytesPerSample) * channels;
    const size_t bytesWanted = static_cast<size_t>(framesWanted) * frameBytes;
    staging.resize((bytesWanted + 1) / 2);
    const size_t bytesRead = std::fread(staging.data(), 1, bytesWanted, file.get());
    samplesRead += static_cast<int32_t>(bytesRead / bytesPerSample);
    // Only whole frames travel; a torn trailing frame is dropped.
    const int32_t frames = static_cast<int32_t>(bytesRead / frameBytes);
    if (frames < 1) {
        // The file is shorter than its header says: that is the end.
        steps::FinishProducer(*this);
        return;
    }

    const auto* bytes = reinterpret_cast<const uint8_t*>(staging.data());
    switch (bytesPerSample) {
    case 1:
        ProduceFrames<1>(out.left, out.right, bytes, frames, frameBytes);
        break;
    case 2:
        if (channels == 2)
            ProduceFrames16<2>(out.left, out.right, staging.data(), frames);
        else if (channels == 1)
            ProduceFrames16<1>(out.left, nullptr, staging.data(), frames);
        else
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

int CDecWav::GetProgress() {
    if (totalSamples <= 0)
        return 0;
    const double percent = static_cast<double>(samplesRead) / totalSamples * 100.0;
    return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

int CDecWav::GetDuration() {
    if (!EnsureOpened())
        return 0;
    return DurationMsToInt(totalSamples * 1000.0 /
                           (static_cast<double>(format.nChannels) * format.nSamplesPerSec));
}
