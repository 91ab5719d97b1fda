#pragma once
// The producer and consumer steps and the reset handshake every block shares.
// A channel pair is (left, right); right is null for mono.
#include <algorithm>
#include <cstring>

#include "framework/SBlock.h"
#include "framework/SBuffer.h"

namespace steps {

constexpr int32_t kBufferRequest = 4096;

// Frames a producer may write now: the smallest GetFree() of its outputs.
inline int32_t FramesWanted(const SBuffer* left, const SBuffer* right) {
    int32_t n = left->GetFree();
    if (right)
        n = std::min(n, right->GetFree());
    return n;
}

// Frames a consumer may read now: the smaller unread count of its inputs.
inline int32_t FramesAvailable(const SBuffer* left, const SBuffer* right, const SBlock* reader) {
    int32_t n = left->GetAvailable(reader);
    if (right)
        n = std::min(n, right->GetAvailable(reader));
    return n;
}

// The stream is over once some input has left Streaming (and nothing is left
// to read, which the caller has established).
inline bool InputsExhausted(const SBuffer* left, const SBuffer* right) {
    return left->state != Streaming || (right && right->state != Streaming);
}

inline void EndOutputs(SBuffer* left, SBuffer* right) {
    left->state = EndOfStream;
    if (right)
        right->state = EndOfStream;
}

// Producer end of stream: outputs closed, block finished.
inline void FinishProducer(SBlock& block, SBuffer* left, SBuffer* right) {
    EndOutputs(left, right);
    block.state = Finished;
}

// Reset handshake, output side: request the standard size, mark set up.
inline void PrepareOutputs(SBuffer* left, SBuffer* right) {
    for (SBuffer* out : {left, right}) {
        if (!out)
            continue;
        if (out->capacity != kBufferRequest)
            out->capacity = kBufferRequest;
        out->state = ResetDone;
    }
}

// Reset handshake, input side: both needed inputs must be set up by their
// producer first; then register as their reader. Mono drops the right input.
inline bool ConnectInputs(SBlock* reader, SBuffer* left, SBuffer*& right, bool stereo) {
    if (!stereo)
        right = nullptr;
    if (!left || left->state != ResetDone)
        return false;
    if (stereo && (!right || right->state != ResetDone))
        return false;
    left->AddReader(reader);
    if (right)
        right->AddReader(reader);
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
