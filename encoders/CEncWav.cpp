#include "encoders/CEncWav.h"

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

template <int BytesPerSample>
void StoreSample(uint8_t* at, float x) {
    if constexpr (BytesPerSample == 1)
        at[0] = FloatToPcm8(x);
    else if constexpr (BytesPerSample == 2)
        PutLittleEndian(at, static_cast<uint16_t>(FloatToPcm16(x)), 2);
    else if constexpr (BytesPerSample == 3)
        PutLittleEndian(at, static_cast<uint32_t>(FloatToPcm24(x)), 3);
    else
        PutLittleEndian(at, static_cast<uint32_t>(FloatToPcm32(x)), 4);
}

// Interleaves one input into its slot of every frame.
template <int BytesPerSample>
void InterleaveChannel(SBuffer* in, const SBlock* reader, int32_t frames, uint8_t* out,
                       size_t frameBytes) {
    steps::Consume(in, reader, frames, [&](int32_t i, float x) {
        StoreSample<BytesPerSample>(out + static_cast<size_t>(i) * frameBytes, x);
    });
}

template <int BytesPerSample>
void InterleaveFrames(SBuffer* left, SBuffer* right, const SBlock* reader, int32_t frames,
                      uint8_t* out) {
    const size_t frameBytes = BytesPerSample * (right ? 2 : 1);
    InterleaveChannel<BytesPerSample>(left, reader, frames, out, frameBytes);
    if (right)
        InterleaveChannel<BytesPerSample>(right, reader, frames, out + BytesPerSample, frameBytes);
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

    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = wav.nChannels;
    format.nSamplesPerSec = wav.nSamplesPerSec;
    format.nBlockAlign = static_cast<uint16_t>(bits * wav.nChannels / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * wav.nSamplesPerSec;
    format.wBitsPerSample = bits;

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
    staging.resize(static_cast<size_t>(frames) * bytesPerSample * (inRight ? 2 : 1));
    switch (bytesPerSample) {
    case 1:
        InterleaveFrames<1>(inLeft, inRight, this, frames, staging.data());
        break;
    case 2:
        InterleaveFrames<2>(inLeft, inRight, this, frames, staging.data());
        break;
    case 3:
        InterleaveFrames<3>(inLeft, inRight, this, frames, staging.data());
        break;
    default:
        InterleaveFrames<4>(inLeft, inRight, this, frames, staging.data());
        break;
    }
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
