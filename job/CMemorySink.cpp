#include "job/CMemorySink.h"

#include <algorithm>
#include <cstring>

#include "engine/PcmInterleave.h"
#include "framework/BlockSteps.h"

bool CMemorySink::Open(uint32_t rate, uint16_t channels, SampleType sampleType) {
    if (rate == 0 || channels == 0 || sampleType == SampleType::Float64)
        return Fail(ResultCode::InvalidEncodingParameters);
    type = sampleType;
    format = PcmFormat(rate, channels, static_cast<uint16_t>(SampleBytes(type) * 8));
    return Succeed();
}

void CMemorySink::Step() {
    const int32_t available = steps::FramesToTake(*this);
    const size_t have = Held();
    if (available < 1 || have >= wanted)
        return;
    const auto frames = static_cast<int32_t>(std::min<size_t>(available, wanted - have));
    // What was taken goes before more is added: the vector stays near one
    // request's size.
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
    const size_t at = held.size();
    held.resize(at + static_cast<size_t>(frames) * FrameBytes());
    uint8_t* out = held.data() + at;
    if (type != SampleType::Float32) {
        ReadInterleavedPcm(in, format.nChannels, this, frames, format.wBitsPerSample, out);
        return;
    }
    const size_t channels = format.nChannels;
    auto* samples = reinterpret_cast<float*>(out);
    for (size_t c = 0; c < channels; ++c)
        steps::ConsumeSegments(in[static_cast<int>(c)], this, frames,
                               [&](const float* src, int32_t first, int32_t count) {
                                   for (int32_t i = 0; i < count; ++i)
                                       samples[(static_cast<size_t>(first + i)) * channels + c] =
                                           src[i];
                               });
}

size_t CMemorySink::Take(void* into, size_t frames) {
    const size_t given = std::min(frames, Held());
    if (given == 0)
        return 0;
    const size_t bytes = given * FrameBytes();
    std::memcpy(into, held.data() + head, bytes);
    head += bytes;
    return given;
}
