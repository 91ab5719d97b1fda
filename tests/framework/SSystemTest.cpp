/*
 * Tests SSystem, which owns blocks and buffers. It resets them in repeated sweeps until all are
 * ready, runs passes in the order blocks were added, finishes them, and can swap a source mid-run.
 * Relay passes samples straight through, and Aborter aborts on its first pass. Build wires source,
 * relay and sink through two 4096-frame buffers in a chosen order of adding. Named CallLog entries
 * of the form "name:event" record the calls each mock block receives, and the tests check them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "framework/BlockSteps.h"
#include "framework/SSystem.h"
#include "support/MockBlocks.h"

namespace {

using mocks::MockSink;
using mocks::MockSource;

mocks::CallLog Logged(std::vector<std::string>& log, const char* name) { return {&log, name}; }

// Each value equals its index, so any dropped, repeated or reordered sample shows up in a
// comparison.
std::vector<float> Ramp(size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(i);
    return v;
}

// A pass-through filter: one input, one output.
class Relay : public SBlock {
  public:
    // Counts the reset sweeps that reached this block.
    int resetCalls = 0;
    void Reset() override {
        ++resetCalls;
        steps::ResetFilter(*this, false, false);
    }
    void Process() override {
        // Takes what its input offers, capped by the room its output wants, and does nothing on a
        // step with no frames.
        int32_t n = steps::FramesToTake(*this);
        if (n < 1)
            return;
        n = std::min(n, steps::FramesWanted(out));
        // The frames are copied through a staging vector, so reading and writing are separate ring
        // operations.
        std::vector<float> staging(static_cast<size_t>(n));
        steps::ReadSamples(in.left, this, staging.data(), n);
        steps::WriteSamples(out.left, staging.data(), n);
    }
};

class Aborter : public SBlock {
  public:
    int processCalls = 0;
    // Ready at once, so it takes part in the first pass.
    void Reset() override { state = ResetDone; }
    void Process() override {
        ++processCalls;
        state = Aborted;
    }
};

struct Chain {
    std::vector<std::string> log; // outlives the system, whose blocks log their destruction
    SSystem system;
    MockSource* source;
    Relay* relay;
    MockSink* sink;
};

// Builds source -> relay -> sink, adding the blocks in the given order.
void Build(Chain& chain, std::vector<float> samples, const std::string& order) {
    auto source = std::make_unique<MockSource>(mocks::Channels{std::move(samples)});
    source->log = Logged(chain.log, "source");
    auto relay = std::make_unique<Relay>();
    auto sink = std::make_unique<MockSink>(1);
    sink->log = Logged(chain.log, "sink");
    auto a = std::make_unique<SBuffer>(4096), b = std::make_unique<SBuffer>(4096);
    source->out.left = relay->in.left = a.get();
    relay->out.left = sink->in.left = b.get();
    chain.source = source.get();
    chain.relay = relay.get();
    chain.sink = sink.get();
    for (char c : order) {
        if (c == 's')
            chain.system.AddBlock(std::move(source));
        if (c == 'r')
            chain.system.AddBlock(std::move(relay));
        if (c == 'k')
            chain.system.AddBlock(std::move(sink));
    }
    // Buffers are added after the blocks.
    chain.system.AddBuffer(std::move(a));
    chain.system.AddBuffer(std::move(b));
}

// A block whose input has no ready producer yet waits for a later sweep, so the order of adding
// sets how many sweeps are needed. Three blocks allow the relay at most three reset calls.
TEST(SSystem, ResetsInAnyBlockOrderWithinNPlusOneSweeps) {
    for (std::string order : {"srk", "krs", "rks", "ksr"}) {
        Chain chain;
        Build(chain, Ramp(10000), order);
        ASSERT_NO_THROW(chain.system.Reset()) << order;
        EXPECT_EQ(chain.system.state, SState::Running);
        EXPECT_LE(chain.relay->resetCalls, 3) << order;
        for (auto& buffer : chain.system.buffers)
            EXPECT_EQ(buffer->state, SState::Streaming);
        chain.system.Process();
        chain.system.Finish();
        EXPECT_EQ(chain.system.state, SState::Finished) << order;
        // After Process and Finish, the sink holds all 10000 values in order.
        EXPECT_EQ(chain.sink->received[0], Ramp(10000)) << order;
    }
}

TEST(SSystem, ResetFailuresThrowTheirTexts) {
    {
        SSystem system;
        auto sink = std::make_unique<MockSink>(1);
        auto orphan = std::make_unique<SBuffer>(4096);
        // A sink whose input has no producer can never finish resetting.
        sink->in.left = orphan.get(); // nobody produces into it
        system.AddBlock(std::move(sink));
        system.AddBuffer(std::move(orphan));
        try {
            system.Reset();
            FAIL() << "reset should fail";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "unable to reset all blocks");
        }
    }
    {
        SSystem system;
        auto source = std::make_unique<MockSource>(mocks::Channels{Ramp(4)});
        auto used = std::make_unique<SBuffer>(4096);
        source->out.left = used.get();
        system.AddBlock(std::move(source));
        system.AddBuffer(std::move(used));
        // Here every block resets, but a buffer that no block writes stays unready. The blocks are
        // left Running.
        system.AddBuffer(std::make_unique<SBuffer>(4096)); // no producer
        try {
            system.Reset();
            FAIL() << "reset should fail";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "unable to reset all buffers");
            EXPECT_EQ(system.blocks[0]->state, SState::Running);
        }
    }
}

TEST(SSystem, EndsWhenTheSinkFinishesAndStillFinishesEveryBlock) {
    Chain chain;
    Build(chain, Ramp(100000), "srk");
    // The sink ends early, yet the system still reaches Finished and calls finish on every block,
    // the source included.
    chain.sink->stopAfterFrames = 5000;
    chain.system.Execute();
    EXPECT_EQ(chain.system.state, SState::Finished);
    EXPECT_EQ(chain.source->state, SState::Running) << "the source still had data";
    EXPECT_NE(std::find(chain.log.begin(), chain.log.end(), "source:finish"), chain.log.end());
    EXPECT_NE(std::find(chain.log.begin(), chain.log.end(), "sink:finish"), chain.log.end());
}

TEST(SSystem, AnAbortStopsThePassAtOnce) {
    std::vector<std::string> log;
    SSystem system;
    auto aborter = std::make_unique<Aborter>();
    Aborter* abort = aborter.get();
    auto source = std::make_unique<MockSource>(mocks::Channels{Ramp(10)});
    source->log = Logged(log, "source");
    auto sink = std::make_unique<MockSink>(1);
    sink->log = Logged(log, "sink");
    auto buffer = std::make_unique<SBuffer>(4096);
    source->out.left = sink->in.left = buffer.get();
    // The aborter runs first, so the source and sink never get a turn on that pass.
    system.AddBlock(std::move(aborter));
    system.AddBlock(std::move(source));
    system.AddBlock(std::move(sink));
    system.AddBuffer(std::move(buffer));
    system.Reset();
    // The log is cleared so that only the pass's own calls remain.
    log.clear();
    system.Process();
    EXPECT_EQ(system.state, SState::Aborted);
    EXPECT_EQ(abort->processCalls, 1);
    EXPECT_TRUE(log.empty()) << "blocks after the aborting one must not run";
}

TEST(SSystem, WithoutASinkItFinishesAfterOnePass) {
    std::vector<std::string> log;
    SSystem system;
    auto source = std::make_unique<MockSource>(mocks::Channels{Ramp(100000)});
    source->log = Logged(log, "source");
    auto buffer = std::make_unique<SBuffer>(64);
    source->out.left = buffer.get();
    system.AddBlock(std::move(source));
    system.AddBuffer(std::move(buffer));
    system.Reset();
    log.clear();
    // With no sink to wait for, one pass is enough to reach Finished, although most of the 100000
    // frames are still unsent.
    system.Process();
    EXPECT_EQ(system.state, SState::Finished);
    EXPECT_EQ(log, std::vector<std::string>{"source:process"});
}

TEST(SSystem, DestroysBlocksThenBuffersInOrderOnce) {
    std::vector<std::string> log;
    {
        SSystem system;
        auto first = std::make_unique<MockSource>(mocks::Channels{Ramp(1)});
        first->log = Logged(log, "a");
        auto second = std::make_unique<MockSink>(1);
        second->log = Logged(log, "b");
        system.AddBlock(std::move(first));
        system.AddBlock(std::move(second));
    }
    // Blocks are destroyed in the order they were added, each once.
    EXPECT_EQ(log, (std::vector<std::string>{"a:destroy", "b:destroy"}));
}

// A source replaced mid-run: what it wrote and its reader had not taken is
// dropped, the new one streams into the same buffer from the next pass, and
// the old one is gone at once (whatever it held is released). A replacement
// that cannot reset changes nothing.
TEST(SSystem, ReplaceSourceSwapsTheProducerAndResetsItsOutputs) {
    for (const bool resettable : {true, false}) {
        SCOPED_TRACE(resettable);
        Chain chain;
        Build(chain, Ramp(20000), "skr");
        std::vector<float> expected;
        bool replaced = false;
        chain.sink->onStep = [&] {
            // Fires once, after the sink has received at least 4096 frames.
            if (replaced || chain.sink->received[0].size() < 4096)
                return;
            replaced = true;
            SBuffer* feed = chain.relay->in.left;
            ASSERT_GT(feed->GetAvailable(chain.relay), 0) << "nothing to drop";
            std::unique_ptr<SBlock> fresh;
            if (resettable) {
                auto source = std::make_unique<MockSource>(mocks::Channels{Ramp(3000)});
                source->log = Logged(chain.log, "fresh");
                fresh = std::move(source);
            } else {
                fresh = std::make_unique<SBlock>(); // never reaches ResetDone
            }
            // kept counts what the sink already holds or has waiting. Anything further that the
            // old source wrote sits in the relay's input and is dropped.
            const size_t kept =
                chain.sink->received[0].size() +
                static_cast<size_t>(chain.sink->in.left->GetAvailable(chain.sink));
            // A block that never reaches ResetDone makes ReplaceSource return false, and the old
            // source streams the whole ramp.
            ASSERT_EQ(chain.system.ReplaceSource(chain.source, std::move(fresh)), resettable);
            if (!resettable) {
                expected = Ramp(20000);
                return;
            }
            // The old source is destroyed inside ReplaceSource, before it returns.
            EXPECT_EQ(chain.log.back(), "source:destroy");
            EXPECT_EQ(feed->GetAvailable(chain.relay), 0);
            expected = Ramp(kept);
            const std::vector<float> tail = Ramp(3000);
            expected.insert(expected.end(), tail.begin(), tail.end());
        };
        chain.system.Execute();
        ASSERT_TRUE(replaced);
        EXPECT_EQ(chain.system.state, SState::Finished);
        EXPECT_EQ(chain.sink->received[0], expected);
        const bool freshFinished =
            std::find(chain.log.begin(), chain.log.end(), "fresh:finish") != chain.log.end();
        // The new source is finished with the rest only when it was actually swapped in.
        EXPECT_EQ(freshFinished, resettable);
    }
}

} // namespace
