#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "engine/CDecoder.h"
#include "job/SampleType.h"

// A host's sound: interleaved frames in its own memory.
struct MemorySound {
    const void* samples = nullptr;
    uint64_t frames = 0;
    uint32_t rate = 0;
    uint16_t channels = 0;
    SampleType type = SampleType::Float32;
};

// The start of a chain that encodes a host's sound instead of a file's: the
// mirror of CMemorySink. The samples are read in place, so they must stay
// as they are until the chain is gone. Integer samples are a WAV's of that
// width; float ones are on the chain's scale, and float64 is carried as the
// chain's float32.
class CMemorySource : public CDecoder {
  public:
    explicit CMemorySource(const MemorySound& sound) : CDecoder(""), sound(sound) {}

    // Takes the sound as it is (no frames at all is an empty sound);
    // refused without samples, rate or channels (code 3), or with more
    // channels than a chain carries (24).
    bool Open() override;
    int GetProgress() override;
    int GetDuration() override;
    std::string Describe() const override { return "memory"; }
    std::optional<uint64_t> ExactFrames() const override { return sound.frames; }

  protected:
    void Step() override;

  private:
    MemorySound sound;
    uint64_t delivered = 0; // frames handed to the chain
};
