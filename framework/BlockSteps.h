#pragma once
// The producer and consumer steps and the reset handshake every block shares.
#include <algorithm>
#include <cstring>

#include "framework/SBlock.h"
#include "framework/SBuffer.h"

namespace steps {

using enum SState;

constexpr int32_t kBufferRequest = 4096;

// Frames a producer may write now: the smallest GetFree() of its outputs.
inline int32_t FramesWanted(const ChannelPair& out) {
    int32_t n = out.left->GetFree();
    if (out.right) {
        n = std::min(n, out.right->GetFree());
        for (SBuffer* more : out.more)
            if (more)
                n = std::min(n, more->GetFree());
    }
    return n;
}

// Frames a consumer may read now: the smaller unread count of its inputs.
inline int32_t FramesAvailable(const SBlock& reader) {
    int32_t n = reader.in.left->GetAvailable(&reader);
    if (reader.in.right) {
        n = std::min(n, reader.in.right->GetAvailable(&reader));
        for (SBuffer* more : reader.in.more)
            if (more)
                n = std::min(n, more->GetAvailable(&reader));
    }
    return n;
}

// The stream is over once some input has left Streaming (and nothing is left
// to read, which the caller has established).
inline bool InputsExhausted(const ChannelPair& in) {
    for (int c = 0; c < kMaxChannels && in[c]; ++c)
        if (in[c]->state != Streaming)
            return true;
    return false;
}

// Producer end of stream: outputs closed (a sink has none), block finished.
inline void FinishProducer(SBlock& block) {
    for (int c = 0; c < kMaxChannels; ++c)
        if (SBuffer* output = block.out[c])
            output->state = EndOfStream;
    block.state = Finished;
}

// The consumer step every block starts with: the frames it may read now.
// When there are none and the inputs are over, the block is finished (its
// outputs ended) and 0 returned.
inline int32_t FramesToTake(SBlock& block) {
    const int32_t n = FramesAvailable(block);
    if (n >= 1)
        return n;
    if (InputsExhausted(block.in))
        FinishProducer(block);
    return 0;
}

// The channel rule: a side of n channels has no buffer past its n-th,
// whatever was wired there. True when it has every buffer it needs.
inline bool UseChannels(ChannelPair& pair, int channels) {
    for (int c = channels; c < kMaxChannels; ++c)
        pair[c] = nullptr;
    for (int c = 0; c < channels; ++c)
        if (!pair[c])
            return false;
    return true;
}
// The mono rule: a mono side has no right buffer.
inline bool UseChannels(ChannelPair& pair, bool stereo) {
    return UseChannels(pair, stereo ? 2 : 1);
}

// The buffers a block's side needs for a format of `channels`: 1 for mono,
// 2 for stereo and for an unopened codec's 0, up to kMaxChannels.
inline int SideChannels(int channels) {
    return channels == 1 ? 1 : std::clamp(channels, 2, kMaxChannels);
}

// Reset handshake, output side: request the standard size, mark set up.
// False while a needed output is missing.
inline bool PrepareOutputs(SBlock& block, int channels) {
    if (!UseChannels(block.out, channels))
        return false;
    for (int c = 0; c < channels; ++c) {
        SBuffer* output = block.out[c];
        if (output->capacity != kBufferRequest)
            output->capacity = kBufferRequest;
        output->state = ResetDone;
    }
    return true;
}
inline bool PrepareOutputs(SBlock& block, bool stereo) {
    return PrepareOutputs(block, stereo ? 2 : 1);
}

// Reset handshake, input side: every needed input must be set up by its
// producer first; then register as their reader.
inline bool ConnectInputs(SBlock& reader, int channels) {
    if (!UseChannels(reader.in, channels))
        return false;
    for (int c = 0; c < channels; ++c)
        if (reader.in[c]->state != ResetDone)
            return false;
    for (int c = 0; c < channels; ++c)
        reader.in[c]->AddReader(&reader);
    return true;
}
inline bool ConnectInputs(SBlock& reader, bool stereo) {
    return ConnectInputs(reader, stereo ? 2 : 1);
}

// A filter's whole reset: inputs connected, outputs prepared, ResetDone.
inline void ResetFilter(SBlock& filter, int channelsIn, int channelsOut) {
    if (!ConnectInputs(filter, channelsIn) || !PrepareOutputs(filter, channelsOut))
        return;
    filter.state = ResetDone;
}
inline void ResetFilter(SBlock& filter, bool stereoIn, bool stereoOut) {
    ResetFilter(filter, stereoIn ? 2 : 1, stereoOut ? 2 : 1);
}

// True when the block's left and right moved by the same frames in its
// steps so far: what it reads (and writes) on one side it does on the other.
inline bool ChannelsInStep(const SBlock& block) {
    const ChannelPair& in = block.in;
    const ChannelPair& out = block.out;
    for (int c = 1; c < kMaxChannels && in.left && in[c]; ++c)
        if (in.left->GetAvailable(&block) != in[c]->GetAvailable(&block))
            return false;
    for (int c = 1; c < kMaxChannels && out.left && out[c]; ++c)
        if (out.left->writePos != out[c]->writePos)
            return false;
    return true;
}

// Reserve n samples; fill(dst, first, count) stores samples first ..
// first + count - 1 into contiguous memory. Called once, or twice when the
// reservation wraps; contiguous spans let per-sample loops vectorise.
template <class Fill> inline void ProduceSegments(SBuffer* out, int32_t n, Fill&& fill) {
    const int32_t start = out->Write(n);
    const int32_t first = std::min(n, out->capacity - start);
    fill(out->data.get() + start, 0, first);
    if (first < n)
        fill(out->data.get(), first, n - first);
}

// Take n samples; drain(src, first, count) sees them in contiguous spans.
template <class Drain>
inline void ConsumeSegments(SBuffer* in, const SBlock* reader, int32_t n, Drain&& drain) {
    const int32_t start = in->Read(n, reader);
    const int32_t first = std::min(n, in->capacity - start);
    drain(static_cast<const float*>(in->data.get() + start), 0, first);
    if (first < n)
        drain(static_cast<const float*>(in->data.get()), first, n - first);
}

// Reserve n samples and store sampleAt(i) at the wrapped indices.
template <class SampleAt> inline void Produce(SBuffer* out, int32_t n, SampleAt&& sampleAt) {
    ProduceSegments(out, n, [&](float* dst, int32_t first, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            dst[i] = sampleAt(first + i);
    });
}

// Take n samples and hand each to take(i, sample) in order.
template <class Take>
inline void Consume(SBuffer* in, const SBlock* reader, int32_t n, Take&& take) {
    ConsumeSegments(in, reader, n, [&](const float* src, int32_t first, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            take(first + i, src[i]);
    });
}

// Wrapped copies between a ring and a linear array.
inline void WriteSamples(SBuffer* out, const float* src, int32_t n) {
    ProduceSegments(out, n, [&](float* dst, int32_t first, int32_t count) {
        std::memcpy(dst, src + first, sizeof(float) * static_cast<size_t>(count));
    });
}

inline void ReadSamples(SBuffer* in, const SBlock* reader, float* dst, int32_t n) {
    ConsumeSegments(in, reader, n, [&](const float* src, int32_t first, int32_t count) {
        std::memcpy(dst + first, src, sizeof(float) * static_cast<size_t>(count));
    });
}

// Takes `taken` samples from a reader's input and passes n of them, from the
// skip-th on, to an output: ring to ring, without an intermediate copy.
inline void TransferSamples(SBuffer* in, const SBlock* reader, int32_t taken, int32_t skip,
                            SBuffer* out, int32_t n) {
    const int32_t readStart = in->Read(taken, reader) + skip;
    const int32_t writeStart = out->Write(n);
    for (int32_t done = 0; done < n;) {
        const int32_t from = in->Wrap(readStart + done);
        const int32_t to = out->Wrap(writeStart + done);
        const int32_t count = std::min({n - done, in->capacity - from, out->capacity - to});
        std::memcpy(out->data.get() + to, in->data.get() + from,
                    sizeof(float) * static_cast<size_t>(count));
        done += count;
    }
}

} // namespace steps
