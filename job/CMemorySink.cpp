#include "job/CMemorySink.h"

#include <algorithm>

#include "engine/PcmInterleave.h"
#include "framework/BlockSteps.h"

namespace {

// One input's samples into its slot of every frame.
void InterleaveChannel(SBuffer* in, const SBlock* reader, int32_t frames, float* slot,
                       size_t stride) {
    steps::ConsumeSegments(in, reader, frames, [&](const float* src, int32_t first, int32_t count) {
        float* dst = slot + static_cast<size_t>(first) * stride;
        for (int32_t i = 0; i < count; ++i)
            dst[static_cast<size_t>(i) * stride] = src[i];
    });
}

// Stereo, the common case: both rings in one pass over the frames, which
// the compiler turns into vector interleaving.
void InterleaveStereo(SBuffer* left, SBuffer* right, const SBlock* reader, int32_t frames,
                      float* out) {
    const int32_t leftStart = left->Read(frames, reader);
    const int32_t rightStart = right->Read(frames, reader);
    for (int32_t done = 0; done < frames;) {
        const int32_t l = left->Wrap(leftStart + done);
        const int32_t r = right->Wrap(rightStart + done);
        const int32_t count = std::min({frames - done, left->capacity - l, right->capacity - r});
        const float* fromLeft = left->data.get() + l;
        const float* fromRight = right->data.get() + r;
        float* dst = out + static_cast<size_t>(done) * 2;
        for (int32_t i = 0; i < count; ++i) {
            dst[2 * i] = fromLeft[i];
            dst[2 * i + 1] = fromRight[i];
        }
        done += count;
    }
}

} // namespace

bool CMemorySink::Open(uint32_t rate, uint16_t channels, SampleType sampleType) {
    if (rate == 0 || channels == 0 || sampleType == SampleType::Float64)
        return Fail(ResultCode::InvalidEncodingParameters);
    type = sampleType;
    format = PcmFormat(rate, channels, static_cast<uint16_t>(SampleBytes(type) * 8));
    return Succeed();
}

void CMemorySink::FillInto(void* into, size_t frames) {
    room = static_cast<uint8_t*>(into);
    roomFrames = frames;
    filled = 0;
}

void CMemorySink::Step() {
    const int32_t available = steps::FramesToTake(*this);
    if (available < 1 || filled >= roomFrames)
        return;
    const auto frames = static_cast<int32_t>(std::min<size_t>(available, roomFrames - filled));
    uint8_t* out = room + filled * FrameBytes();
    filled += static_cast<size_t>(frames);
    if (type != SampleType::Float32) {
        ReadInterleavedPcm(in, format.nChannels, this, frames, format.wBitsPerSample, out);
        return;
    }
    const size_t channels = format.nChannels;
    auto* samples = reinterpret_cast<float*>(out);
    if (channels == 1) {
        steps::ReadSamples(in.left, this, samples, frames);
        return;
    }
    if (channels == 2) {
        InterleaveStereo(in.left, in.right, this, frames, samples);
        return;
    }
    for (size_t c = 0; c < channels; ++c)
        InterleaveChannel(in[static_cast<int>(c)], this, frames, samples + c, channels);
}
