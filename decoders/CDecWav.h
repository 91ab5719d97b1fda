#pragma once
#include <cstdint>
#include <vector>

#include "engine/CDecoder.h"

// PCM in a RIFF/WAVE file: 8-bit unsigned, 16-, 24- or 32-bit signed.
class CDecWav : public CDecoder {
  public:
    int32_t totalSamples = 0; // sample values in the data chunk, all channels
    int32_t samplesRead = 0;

    explicit CDecWav(const char* inputName) : CDecoder(inputName) {}

    void Step() override;
    bool Open() override;
    int GetProgress() override;
    int GetDuration() override;

  private:
    bool ParseHeader();
    int BytesPerSample() const { return format.wBitsPerSample / 8; }

    // One step of the file's bytes, in 16-bit units so that 16-bit samples
    // (little-endian in file and host) are read in place.
    std::vector<int16_t> staging;
};
