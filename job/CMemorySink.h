#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/CEncoder.h"
#include "job/SampleType.h"

// The end of a chain that keeps its sound for a host instead of encoding
// it. The integer types are the WAV writer's samples of that width; float32
// is the chain's own. It takes no more than the host has asked for, so the
// chain runs at most one request ahead of the host and its memory stays
// bounded by the request.
class CMemorySink : public CEncoder {
  public:
    CMemorySink() : CEncoder("") {}

    // The chain delivers `channels` at `rate`; kept as `type` (not
    // Float64: the chain's own float is float32).
    bool Open(uint32_t rate, uint16_t channels, SampleType type);
    SampleType Type() const { return type; }
    size_t FrameBytes() const { return SampleBytes(type) * format.nChannels; }

    // Frames the host wants held, counting those held already.
    void Ask(size_t frames) { wanted = frames; }
    size_t Held() const { return (held.size() - head) / FrameBytes(); }
    // Moves up to `frames` of the held frames to `into`; returns how many.
    size_t Take(void* into, size_t frames);

  protected:
    void Step() override;

  private:
    SampleType type = SampleType::Float32;
    size_t wanted = 0;
    std::vector<uint8_t> held; // interleaved samples of `type`
    size_t head = 0;           // first byte not taken yet
};
