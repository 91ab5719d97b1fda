#pragma once
#include <cstdint>
#include <vector>

#include "engine/CEncoder.h"

// Parameter record packed by ConvertToWav.
struct WavParams {
    uint32_t nSamplesPerSec;
    uint16_t nChannels;
    uint16_t wBitsPerSample;
};

// Writes interleaved PCM into a RIFF/WAVE file; Finish() patches the sizes.
class CEncWav : public CEncoder {
  public:
    int64_t dataBytes = 0; // bytes the sample writes reported

    explicit CEncWav(const char* outputName) : CEncoder(outputName) {}

    bool Open(const WavParams& params);
    void Step() override;
    void Finish() override;

  private:
    std::vector<uint8_t> staging; // one step of interleaved samples
};
