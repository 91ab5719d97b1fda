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

  protected:
    // One walk over the blocks; returns whether a sink is still Running.
    // Sets the system Aborted (and stops the walk) when a block aborts.
    bool RunPass();
    // After a pass: false once the run is over (aborted, or no sink left
    // running, which finishes the system).
    bool RunGoesOn(bool sinkRunning);
};
