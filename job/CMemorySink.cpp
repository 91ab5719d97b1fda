#include "job/CMemorySink.h"

#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Four frames of each side into eight interleaved floats.
inline void InterleaveFour(const float* left, const float* right, float* dst, bool streamed) {
#if defined(__SSE2__)
    const __m128 l = _mm_loadu_ps(left);
    const __m128 r = _mm_loadu_ps(right);
    const __m128 low = _mm_unpacklo_ps(l, r);
    const __m128 high = _mm_unpackhi_ps(l, r);
    if (streamed) {
        _mm_stream_ps(dst, low);
        _mm_stream_ps(dst + 4, high);
        return;
    }
    _mm_storeu_ps(dst, low);
    _mm_storeu_ps(dst + 4, high);
#else
    (void)streamed;
    for (int i = 0; i < 4; ++i) {
        dst[2 * i] = left[i];
        dst[2 * i + 1] = right[i];
    }
#endif
}

// Stereo, the common case: both rings in one pass over the frames. Into a
// room larger than the caches, the stores bypass them: the rows would be
// evicted before the host reads them anyway, and the memory is not read
// first only to be overwritten.
void InterleaveStereo(SBuffer* left, SBuffer* right, const SBlock* reader, int32_t frames,
                      float* out, bool streamed) {
    // Streaming stores need 16-byte alignment, which a frame-aligned room
    // reaches within a frame; a room aligned only to its floats is stored
    // to as usual.
    streamed = streamed && reinterpret_cast<uintptr_t>(out) % 8 == 0;
    const int32_t leftStart = left->Read(frames, reader);
    const int32_t rightStart = right->Read(frames, reader);
    for (int32_t done = 0; done < frames;) {
        const int32_t l = left->Wrap(leftStart + done);
        const int32_t r = right->Wrap(rightStart + done);
        const int32_t count = std::min({frames - done, left->capacity - l, right->capacity - r});
        const float* fromLeft = left->data.get() + l;
        const float* fromRight = right->data.get() + r;
        float* dst = out + static_cast<size_t>(done) * 2;
        int32_t i = 0;
        for (; streamed && i < count && reinterpret_cast<uintptr_t>(dst + 2 * i) % 16 != 0; ++i) {
            dst[2 * i] = fromLeft[i];
            dst[2 * i + 1] = fromRight[i];
        }
        for (; i + 4 <= count; i += 4)
            InterleaveFour(fromLeft + i, fromRight + i, dst + 2 * i, streamed);
        for (; i < count; ++i) {
            dst[2 * i] = fromLeft[i];
            dst[2 * i + 1] = fromRight[i];
        }
        done += count;
    }
#if defined(__SSE2__)
    if (streamed)
        _mm_sfence(); // the streamed stores are seen before anything after the step
#endif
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
        constexpr size_t kCachedBytes = size_t{8} << 20;
        InterleaveStereo(in.left, in.right, this, frames, samples,
                         roomFrames * FrameBytes() > kCachedBytes);
        return;
    }
    for (size_t c = 0; c < channels; ++c)
        InterleaveChannel(in[static_cast<int>(c)], this, frames, samples + c, channels);
}
