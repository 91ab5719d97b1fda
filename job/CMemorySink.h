#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/CEncoder.h"
#include "job/SampleType.h"

// The end of a chain that keeps its sound for a host instead of encoding
// it. The integer types are the WAV writer's samples of that width; float32
// is the chain's own. It writes straight into the buffer the host names and
// takes no more than fits there, so the chain runs at most one request
// ahead of the host and nothing is copied twice.
class CMemorySink : public CEncoder {
  public:
    CMemorySink() : CEncoder("") {}

    // The chain delivers `channels` at `rate`; kept as `type` (not
    // Float64: the chain's own float is float32).
    bool Open(uint32_t rate, uint16_t channels, SampleType type);
    SampleType Type() const { return type; }
    size_t FrameBytes() const { return SampleBytes(type) * format.nChannels; }

    // The host's room for `frames` frames at `into`, filled from its start.
    void FillInto(void* into, size_t frames);
    // Frames stored in the current room so far.
    size_t Filled() const { return filled; }

  protected:
    void Step() override;

  private:
    SampleType type = SampleType::Float32;
    uint8_t* room = nullptr;
    size_t roomFrames = 0;
    size_t filled = 0;
};
