/*
 * Holds the bodies of the mock source and sink and the producer step they share. ProduceScripted
 * keeps its frame cursor in the caller's written, so any SBlock can reuse it. MockSink appends
 * what it reads per channel and counts steps to bound a stalled chain.
 */
#include "support/MockBlocks.h"

#include <algorithm>

#include "framework/BlockSteps.h"

namespace mocks {

void MockSource::Reset() {
    // The flag is true only for exactly two channels of samples.
    if (!steps::PrepareOutputs(*this, samples.size() == 2))
        return;
    state = ResetDone;
    log.Note("reset");
}

void MockSource::Process() {
    log.Note("process");
    ProduceScripted(*this, samples, written, chunkFrames);
}

void ProduceScripted(SBlock& block, const Channels& samples, size_t& written, int32_t chunkFrames) {
    // The first channel's length is the stream's length; with no channels it is 0 and the first
    // step ends the stream.
    const size_t total = samples.empty() ? 0 : samples[0].size();
    if (written >= total) {
        steps::FinishProducer(block);
        return;
    }
    // Clamped to INT32_MAX so a large remainder still fits the int32 step size.
    const auto left = static_cast<int32_t>(std::min<size_t>(total - written, INT32_MAX));
    const ChannelPair& out = block.out;
    const int32_t n = std::min({steps::FramesWanted(out), left, chunkFrames});
    if (n < 1)
        return;
    steps::WriteSamples(out.left, samples[0].data() + written, n);
    if (out.right)
        steps::WriteSamples(out.right, samples[1].data() + written, n);
    written += static_cast<size_t>(n);
}

void MockSink::Reset() {
    if (!steps::ConnectInputs(*this, received.size() == 2))
        return;
    state = ResetDone;
    log.Note("reset");
}

void MockSink::Process() {
    log.Note("process");
    // Steps are counted before any work, so step maxSteps+1 aborts whether or not data was
    // flowing.
    if (++steps > maxSteps) {
        state = Aborted;
        return;
    }
    if (onStep)
        onStep();
    const int32_t n = std::min(steps::FramesAvailable(*this), maxFramesPerStep);
    if (n < 1) {
        if (steps::InputsExhausted(in))
            state = Finished;
        return;
    }
    SBuffer* inputs[] = {in.left, in.right};
    for (size_t c = 0; c < received.size(); ++c) {
        std::vector<float>& into = received[c];
        const size_t old = into.size();
        into.resize(old + static_cast<size_t>(n));
        steps::ReadSamples(inputs[c], this, into.data() + old, n);
    }
    // Only the first channel's count is checked against stopAfterFrames.
    if (received[0].size() >= stopAfterFrames)
        state = Finished;
}

ChannelPair AddBuffers(SSystem& system, int channels) {
    ChannelPair pair;
    auto left = std::make_unique<SBuffer>(4096);
    pair.left = left.get();
    system.AddBuffer(std::move(left));
    if (channels == 2) {
        auto right = std::make_unique<SBuffer>(4096);
        pair.right = right.get();
        system.AddBuffer(std::move(right));
    }
    return pair;
}

} // namespace mocks
