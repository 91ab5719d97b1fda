#pragma once
#include <cstdint>
#include <vector>

#include "engine/CEncoder.h"
#include "engine/WaveHeader.h"

// Parameter record packed by ConvertToWav.
struct WavParams {
    uint32_t nSamplesPerSec;
    uint16_t nChannels;
    uint16_t wBitsPerSample;
    bool bFloat = false; // IEEE float samples of 32 or 64 bits
};

// Writes interleaved PCM into a RIFF/WAVE file; Finish() patches the sizes.
// Onto a pipe, which cannot go back, both sizes are 0xFFFFFFFF from the
// start, as streaming writers mark a WAV whose length is not known.
class CEncWav : public CEncoder {
  public:
    // The most sample bytes the 32-bit RIFF size (36 + data) can state.
    static constexpr int64_t kMaxDataBytes = 0xFFFFFFFFll - 36;
    static constexpr uint16_t kWidths[] = {8, 16, 24, 32};
    static constexpr uint16_t kFloatWidths[] = {32, 64};
    static constexpr uint16_t kMostChannels = 8;

    explicit CEncWav(const char* outputName) : CEncoder(outputName) {}

    bool Open(const WavParams& params);
    void Step() override;
    void Finish() override;

  protected:
    // Where the output stops, in whole frames at or below it, and the job
    // ends as failed (code 9) if more input was to come.
    int64_t maxDataBytes = kMaxDataBytes;

  private:
    // The header's ID3v2 tag as an "id3 " chunk; empty when there is none.
    std::vector<uint8_t> TagChunk() const;

    int64_t dataBytes = 0;            // bytes the sample writes reported
    bool streaming = false;           // the output cannot seek
    size_t dataSizeAt = kDataSizeAt;  // where the header states the data's size
    std::vector<uint8_t> staging;     // one step of interleaved samples
    void StoreFloats(int32_t frames); // one step of IEEE float frames into staging
};
