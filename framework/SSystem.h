#pragma once
#include <memory>
#include <vector>

#include "framework/SBlock.h"
#include "framework/SBufferBase.h"
#include "framework/SSystemBase.h"

// Owns the blocks and buffers of one graph and drives them in passes.
class SSystem : public SSystemBase {
  public:
    std::vector<std::unique_ptr<SBlock>> blocks;
    std::vector<std::unique_ptr<SBufferBase>> buffers;

    SSystem() = default;
    SSystem(const SSystem&) = delete;
    SSystem& operator=(const SSystem&) = delete;
    ~SSystem() override;

    void AddBlock(std::unique_ptr<SBlock> block) { blocks.push_back(std::move(block)); }
    void AddBuffer(std::unique_ptr<SBufferBase> buffer) { buffers.push_back(std::move(buffer)); }

    // Throws std::runtime_error("unable to reset all blocks" / "... buffers").
    void Reset() override;
    void Process() override;
    void Finish() override;
    void Execute();

    // Puts `fresh` in the place of the producer `old` (same outputs, same
    // place in the passes) and runs the reset handshake for that pair alone:
    // the outputs start empty and streaming for the readers they already
    // have, `fresh` runs and `old` is destroyed, so whatever it held (a
    // file) is released now rather than at the end of the run. Callable from
    // a block's step, for a block other than the one stepping. False, with
    // nothing changed, when `old` is not ours or `fresh` does not reset.
    bool ReplaceSource(const SBlock* old, std::unique_ptr<SBlock> fresh);

  protected:
    // One walk over the blocks; returns whether a sink is still Running.
    // Sets the system Aborted (and stops the walk) when a block aborts.
    bool RunPass();
    // After a pass: false once the run is over (aborted, or no sink left
    // running, which finishes the system).
    bool RunGoesOn(bool sinkRunning);
};
