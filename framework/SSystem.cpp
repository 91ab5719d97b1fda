/*
 * Reset repeats sweeps until every block completes its handshake, then allocates each buffer a
 * producer prepared and sets it streaming. Process repeats passes over the blocks in the order
 * they were added, until one aborts or no sink runs. ReplaceSource repeats the handshake for one
 * producer during a run.
 */
#include "framework/SSystem.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "framework/BlockSteps.h"

SSystem::~SSystem() {
    // Blocks first, then buffers, each in the order they were added.
    for (auto& block : blocks)
        block.reset();
    for (auto& buffer : buffers)
        buffer.reset();
}

void SSystem::Reset() {
    // Marking the buffers pending lets the check after the sweeps catch any buffer that no
    // producer prepared.
    state = ResetPending;
    for (auto& buffer : buffers)
        buffer->state = ResetPending;
    for (auto& block : blocks)
        block->state = ResetPending;

    // A block that turns ResetDone during a walk is counted in the next one,
    // so a chain of N blocks in any order settles within N + 1 sweeps.
    const size_t blockCount = blocks.size();
    size_t doneCount = 0;
    // Example, for blocks whose reset waits on their inputs' producer, added as sink, filter,
    // source: sweep 0 readies the source, sweep 1 the filter and sweep 2 the sink. Sweep 3 counts
    // all three done.
    for (size_t sweep = 0; sweep <= blockCount; ++sweep) {
        doneCount = 0;
        for (auto& block : blocks) {
            if (block->state == ResetDone)
                ++doneCount;
            else
                block->Reset();
        }
        if (doneCount == blockCount)
            break;
    }
    if (doneCount != blockCount)
        throw std::runtime_error("unable to reset all blocks");

    for (auto& block : blocks)
        block->state = Running;

    size_t buffersReady = 0;
    for (auto& buffer : buffers) {
        if (buffer->state != ResetDone)
            continue;
        ++buffersReady;
        // Allocates the ring at its rounded capacity and zeroes the reader counts. The readers
        // registered during the handshake are kept.
        buffer->Reset();
        buffer->state = Streaming;
    }
    if (buffersReady != buffers.size())
        throw std::runtime_error("unable to reset all buffers");

    state = Running;
}

bool SSystem::RunPass() {
    bool sinkRunning = false;
    for (auto& block : blocks) {
        if (block->state == Aborted) {
            state = Aborted;
            return sinkRunning;
        }
        if (block->state == Running) {
            block->Process();
            // Compiled out under NDEBUG.
            assert(steps::ChannelsInStep(*block) && "left and right must advance together");
        }
        if (block->state == Aborted) {
            state = Aborted;
            return sinkRunning;
        }
        // A sink counts only if it is still Running after its own step.
        if (block->state == Running && block->sink)
            sinkRunning = true;
    }
    return sinkRunning;
}

bool SSystem::RunGoesOn(bool sinkRunning) {
    if (state != Running)
        return false;
    if (!sinkRunning) {
        // With no sink running, including a graph that has no sink, the run ends Finished after
        // that pass.
        state = Finished;
        return false;
    }
    return true;
}

void SSystem::Process() {
    while (RunGoesOn(RunPass())) {
    }
}

void SSystem::Finish() {
    // Every block's Finish runs whatever its state, aborted blocks included.
    for (auto& block : blocks)
        block->Finish();
}

bool SSystem::ReplaceSource(const SBlock* old, std::unique_ptr<SBlock> fresh) {
    const auto slot = std::find_if(blocks.begin(), blocks.end(),
                                   [old](const auto& block) { return block.get() == old; });
    if (slot == blocks.end() || !fresh)
        return false;
    fresh->out = old->out;
    const ChannelPair outputs = fresh->out;
    const int channels = outputs.Count();
    // Saved so that a failed replacement can restore the outputs.
    SState before[kMaxChannels]{};
    for (int c = 0; c < channels; ++c) {
        before[c] = outputs[c]->state;
        outputs[c]->state = ResetPending;
    }
    fresh->state = ResetPending;
    fresh->Reset();
    // A replacement with no left output is refused.
    bool ready = fresh->state == ResetDone && channels > 0;
    for (int c = 0; c < channels; ++c)
        ready = ready && outputs[c]->state == ResetDone;
    if (!ready) {
        // The old producer carries on as if nothing had been tried.
        for (int c = 0; c < channels; ++c)
            outputs[c]->state = before[c];
        return false;
    }
    for (int c = 0; c < channels; ++c) {
        // Emptied but still holding their readers, the outputs restart from position 0 for the
        // fresh producer.
        outputs[c]->Reset();
        outputs[c]->state = Streaming;
    }
    fresh->state = Running;
    *slot = std::move(fresh);
    return true;
}

void SSystem::Execute() {
    // If Reset throws, neither Process nor Finish runs.
    Reset();
    Process();
    Finish();
}
