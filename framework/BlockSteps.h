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

// Reserve n samples and store sampleAt(i) at the wrapped indices.
template <class SampleAt>
inline void Produce(SBuffer* out, int32_t n, SampleAt&& sampleAt) {
    const int32_t start = out->Write(n);
    float* ring = out->data.get();
    const uint32_t mask = out->mask;
    for (int32_t i = 0; i < n; ++i)
        ring[(static_cast<uint32_t>(start + i)) & mask] = sampleAt(i);
}

// Take n samples and hand each to take(i, sample) in order.
template <class Take>
inline void Consume(SBuffer* in, const SBlock* reader, int32_t n, Take&& take) {
    const int32_t start = in->Read(n, reader);
    const float* ring = in->data.get();
    const uint32_t mask = in->mask;
    for (int32_t i = 0; i < n; ++i)
        take(i, ring[(static_cast<uint32_t>(start + i)) & mask]);
}

// Wrapped copies between a ring and a linear array: at most two memcpy.
inline void WriteSamples(SBuffer* out, const float* src, int32_t n) {
    const int32_t start = out->Write(n);
    const int32_t first = std::min(n, out->capacity - start);
    std::memcpy(out->data.get() + start, src, sizeof(float) * static_cast<size_t>(first));
    std::memcpy(out->data.get(), src + first, sizeof(float) * static_cast<size_t>(n - first));
}

inline void ReadSamples(SBuffer* in, const SBlock* reader, float* dst, int32_t n) {
    const int32_t start = in->Read(n, reader);
    const int32_t first = std::min(n, in->capacity - start);
    std::memcpy(dst, in->data.get() + start, sizeof(float) * static_cast<size_t>(first));
    std::memcpy(dst + first, in->data.get(), sizeof(float) * static_cast<size_t>(n - first));
}

} // namespace steps
