#include "encoders/CEncWav.h"

#include <algorithm>
#include <cstring>

#include "engine/Result.h"
#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"

namespace {

constexpr size_t kHeaderBytes = 44;

void PutLittleEndian(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

template <int BytesPerSample> void StoreSample(uint8_t* at, float x) {
    if constexpr (BytesPerSample == 1)
        at[0] = FloatToPcm8(x);
    else if constexpr (BytesPerSample == 2) {
        const int16_t pcm = FloatToPcm16(x); // the host is little-endian, as the file
        std::memcpy(at, &pcm, 2);
    } else if constexpr (BytesPerSample == 3)
        PutLittleEndian(at, static_cast<uint32_t>(FloatToPcm24(x)), 3);
    else
        PutLittleEndian(at, static_cast<uint32_t>(FloatToPcm32(x)), 4);
}

// Interleaves one input into its slot of every frame (out points at the
// channel's first slot). Contiguous spans with a constant stride vectorise.
template <int BytesPerSample, int Channels, class Sample>
void InterleaveChannel(SBuffer* in, const SBlock* reader, int32_t frames, Sample* out) {
    steps::ConsumeSegments(in, reader, frames, [&](const float* src, int32_t first, int32_t count) {
        constexpr size_t frameBytes = BytesPerSample * Channels;
        uint8_t* dst = out + static_cast<size_t>(first) * frameBytes;
        for (int32_t i = 0; i < count; ++i)
            StoreSample<BytesPerSample>(dst + static_cast<size_t>(i) * frameBytes, src[i]);
    });
}

template <int BytesPerSample, int Channels, class Sample>
void InterleaveFrames(SBuffer* left, SBuffer* right, const SBlock* reader, int32_t frames,
                      Sample* out) {
    InterleaveChannel<BytesPerSample, Channels>(left, reader, frames, out);
    if constexpr (Channels == 2)
        InterleaveChannel<BytesPerSample, Channels>(right, reader, frames, out + BytesPerSample);
}

// 16 bits, the common case: each input is converted in vector lanes into a
// run of its own; a stereo pair is then interleaved in one pass.
void ConvertChannel16(SBuffer* in, const SBlock* reader, int32_t frames, int16_t* out) {
    steps::ConsumeSegments(in, reader, frames, [&](const float* src, int32_t first, int32_t count) {
        FloatToPcm16Block(src, out + first, static_cast<size_t>(count));
    });
}

template <int Channels>
void InterleaveBytes(int bytesPerSample, SBuffer* left, SBuffer* right, const SBlock* reader,
                     int32_t frames, uint8_t* out) {
    switch (bytesPerSample) {
    case 1:
        InterleaveFrames<1, Channels>(left, right, reader, frames, out);
        break;
    case 3:
        InterleaveFrames<3, Channels>(left, right, reader, frames, out);
        break;
    default:
        InterleaveFrames<4, Channels>(left, right, reader, frames, out);
        break;
    }
}

} // namespace

bool CEncWav::Open(const void* params) {
    const auto& wav = *static_cast<const WavParams*>(params);
    // Refused before the file is created, so nothing is truncated.
    const uint16_t bits = wav.wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Fail(10);
    if (!CEncoder::Open(params))
        return false;

    format = PcmFormat(wav.nSamplesPerSec, wav.nChannels, bits);

    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLittleEndian(header + 16, 16, 4);
    std::memcpy(header + 20, &format, 16);
    std::memcpy(header + 36, "data", 4);
    WriteBytes(header, sizeof header);
    SetResult(0);
    return true;
}

void CEncWav::Process() {
    const int32_t frames = steps::FramesAvailable(inLeft, inRight, this);
    if (frames < 1) {
        if (steps::InputsExhausted(inLeft, inRight))
            state = Finished;
        return;
    }
    const int bytesPerSample = format.wBitsPerSample / 8;
    const size_t values = static_cast<size_t>(frames) * (inRight ? 2 : 1);
    if (bytesPerSample == 2) {
        staging16.resize(values);
        if (inRight) {
            left16.resize(static_cast<size_t>(frames));
            right16.resize(static_cast<size_t>(frames));
            ConvertChannel16(inLeft, this, frames, left16.data());
            ConvertChannel16(inRight, this, frames, right16.data());
            for (size_t i = 0; i < static_cast<size_t>(frames); ++i) {
                staging16[2 * i] = left16[i];
                staging16[2 * i + 1] = right16[i];
            }
        } else {
            ConvertChannel16(inLeft, this, frames, staging16.data());
        }
        dataBytes += static_cast<int64_t>(WriteBytes(staging16.data(), values * 2));
        return;
    }
    staging.resize(values * static_cast<size_t>(bytesPerSample));
    if (inRight)
        InterleaveBytes<2>(bytesPerSample, inLeft, inRight, this, frames, staging.data());
    else
        InterleaveBytes<1>(bytesPerSample, inLeft, inRight, this, frames, staging.data());
    dataBytes += static_cast<int64_t>(WriteBytes(staging.data(), staging.size()));
}

void CEncWav::Finish() {
    if (!file)
        return;
    FILE* out = file.get();
    // An empty output still gets a RIFF size that covers its header, so the
    // 44-byte file is a valid WAV.
    if (fseeko(out, 0, SEEK_END) != 0) {
        NoteWriteFailure();
        return;
    }
    const int64_t fileLength = ftello(out);
    uint8_t field[4];
    PutLittleEndian(field, static_cast<uint32_t>(fileLength - 8), 4);
    if (fseeko(out, 4, SEEK_SET) != 0 || std::fwrite(field, 1, 4, out) != 4)
        NoteWriteFailure();
    PutLittleEndian(field, static_cast<uint32_t>(dataBytes), 4);
    if (fseeko(out, 40, SEEK_SET) != 0 || std::fwrite(field, 1, 4, out) != 4)
        NoteWriteFailure();
    if (std::fflush(out) != 0)
        NoteWriteFailure();
}
