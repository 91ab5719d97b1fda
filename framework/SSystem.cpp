#include "framework/SSystem.h"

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
    state = ResetPending;
    for (auto& buffer : buffers)
        buffer->state = ResetPending;
    for (auto& block : blocks)
        block->state = ResetPending;

    // A block that turns ResetDone during a walk is counted in the next one,
    // so a chain of N blocks in any order settles within N + 1 sweeps.
    const size_t blockCount = blocks.size();
    size_t doneCount = 0;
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
            assert(steps::ChannelsInStep(*block) && "left and right must advance together");
        }
        if (block->state == Aborted) {
            state = Aborted;
            return sinkRunning;
        }
        if (block->state == Running && block->sink)
            sinkRunning = true;
    }
    return sinkRunning;
}

bool SSystem::RunGoesOn(bool sinkRunning) {
    if (state != Running)
        return false;
    if (!sinkRunning) {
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
    for (auto& block : blocks)
        block->Finish();
}

void SSystem::Execute() {
    Reset();
    Process();
    Finish();
}
