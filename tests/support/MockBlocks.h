#pragma once
// Producer and consumer stand-ins for driving one block, or a short chain,
// through a real SSystem.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/SBlock.h"
#include "framework/SBuffer.h"
#include "framework/SSystem.h"

namespace mocks {

using Channels = std::vector<std::vector<float>>; // one vector per channel

// Optional record of the framework's calls on a mock ("name:reset",
// "name:process", "name:finish", "name:destroy"); the log must outlive the
// mock, which notes its own destruction.
struct CallLog {
    std::vector<std::string>* entries = nullptr;
    std::string name;
    void Note(const char* call) const {
        if (entries)
            entries->push_back(name + ":" + call);
    }
};

// One producer step over prepared samples (one or two channels of equal
// length): at most `chunkFrames` from `written` on, or the end of the stream
// on the step after the last.
void ProduceScripted(SBlock& block, const Channels& samples, size_t& written, int32_t chunkFrames);

// Writes the given samples (one or two channels of equal length), at most
// `chunkFrames` per step, then ends its outputs on the step after the last.
class MockSource : public SBlock {
  public:
    Channels samples;
    int32_t chunkFrames;
    size_t written = 0; // frames
    CallLog log;

    explicit MockSource(Channels channelSamples, int32_t maxChunkFrames = 4096)
        : samples(std::move(channelSamples)), chunkFrames(maxChunkFrames) {}
    ~MockSource() override { log.Note("destroy"); }

    void Reset() override;
    void Process() override;
    void Finish() override { log.Note("finish"); }
};

// Records every sample it reads, at most `maxFramesPerStep` per step, and
// finishes once its inputs are at end of stream and empty (or, like a sink
// that stops early, once `stopAfterFrames` have arrived). `onStep` runs at
// the start of every step (to watch other blocks while the chain runs). A
// chain that stalls is aborted after `maxSteps` instead of spinning forever.
class MockSink : public SBlock {
  public:
    Channels received;
    int32_t maxFramesPerStep;
    std::function<void()> onStep;
    int64_t steps = 0;
    int64_t maxSteps = 20'000'000;
    size_t stopAfterFrames = std::numeric_limits<size_t>::max();
    CallLog log;

    explicit MockSink(int channels, int32_t maxFrames = std::numeric_limits<int32_t>::max())
        : received(static_cast<size_t>(channels)), maxFramesPerStep(maxFrames) {
        sink = true;
    }
    ~MockSink() override { log.Note("destroy"); }

    void Reset() override;
    void Process() override;
    void Finish() override { log.Note("finish"); }
};

// A fresh 4096-sample buffer per channel, owned by `system`.
ChannelPair AddBuffers(SSystem& system, int channels);

// source -> filter -> sink in one system.
struct Chain {
    SSystem system;
    MockSource* source = nullptr;
    MockSink* sink = nullptr;
};

template <class Filter>
Filter* BuildChain(Chain& chain, std::unique_ptr<Filter> filter, Channels input, int outChannels,
                   int32_t chunkFrames = 4096,
                   int32_t sinkFrames = std::numeric_limits<int32_t>::max()) {
    const int inChannels = static_cast<int>(input.size());
    auto source = std::make_unique<MockSource>(std::move(input), chunkFrames);
    auto sink = std::make_unique<MockSink>(outChannels, sinkFrames);
    source->out = filter->in = AddBuffers(chain.system, inChannels);
    filter->out = sink->in = AddBuffers(chain.system, outChannels);
    chain.source = source.get();
    chain.sink = sink.get();
    Filter* block = filter.get();
    chain.system.AddBlock(std::move(source));
    chain.system.AddBlock(std::move(filter));
    chain.system.AddBlock(std::move(sink));
    return block;
}

} // namespace mocks
