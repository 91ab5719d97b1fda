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
    if (out.right)
        n = std::min(n, out.right->GetFree());
    return n;
}

// Frames a consumer may read now: the smaller unread count of its inputs.
inline int32_t FramesAvailable(const SBlock& reader) {
    int32_t n = reader.in.left->GetAvailable(&reader);
    if (reader.in.right)
        n = std::min(n, reader.in.right->GetAvailable(&reader));
    return n;
}

// The stream is over once some input has left Streaming (and nothing is left
// to read, which the caller has established).
inline bool InputsExhausted(const ChannelPair& in) {
    return in.left->state != Streaming || (in.right && in.right->state != Streaming);
}

// Producer end of stream: outputs closed (a sink has none), block finished.
inline void FinishProducer(SBlock& block) {
    for (SBuffer* output : {block.out.left, block.out.right})
        if (output)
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

// The mono rule: a mono side has no right buffer, whatever was wired to it.
// True when the side has every buffer its channel count needs.
inline bool UseChannels(ChannelPair& pair, bool stereo) {
    if (!stereo)
        pair.right = nullptr;
    return pair.left && (!stereo || pair.right);
}

// Reset handshake, output side: request the standard size, mark set up.
// False while a needed output is missing.
inline bool PrepareOutputs(SBlock& block, bool stereo) {
    if (!UseChannels(block.out, stereo))
        return false;
    for (SBuffer* output : {block.out.left, block.out.right}) {
        if (!output)
            continue;
        if (output->capacity != kBufferRequest)
            output->capacity = kBufferRequest;
        output->state = ResetDone;
    }
    return true;
}

// Reset handshake, input side: both needed inputs must be set up by their
// producer first; then register as their reader.
inline bool ConnectInputs(SBlock& reader, bool stereo) {
    if (!UseChannels(reader.in, stereo))
        return false;
    if (reader.in.left->state != ResetDone || (stereo && reader.in.right->state != ResetDone))
        return false;
    reader.in.left->AddReader(&reader);
    if (stereo)
        reader.in.right->AddReader(&reader);
    return true;
}

// A filter's whole reset: inputs connected, outputs prepared, ResetDone.
inline void ResetFilter(SBlock& filter, bool stereoIn, bool stereoOut) {
    if (!ConnectInputs(filter, stereoIn) || !PrepareOutputs(filter, stereoOut))
        return;
    filter.state = ResetDone;
}

// True when the block's left and right moved by the same frames in its
// steps so far: what it reads (and writes) on one side it does on the other.
inline bool ChannelsInStep(const SBlock& block) {
    const ChannelPair& in = block.in;
    const ChannelPair& out = block.out;
    if (in.left && in.right && in.left->GetAvailable(&block) != in.right->GetAvailable(&block))
        return false;
    return !(out.left && out.right && out.left->writePos != out.right->writePos);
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
