#pragma once
#include <opencore-amrnb/interf_enc.h>

#include <cstdint>
#include <memory>

#include "codecs/amr/AmrStorage.h"
#include "engine/CEncoder.h"
#include "framework/BlockSteps.h"

// Parameter record packed by ConvertToAmr: no rate or channels, the chain
// brings every input to 8000 Hz mono.
struct AmrParams {
    int16_t nMode; // 0..7: 4.75, 5.15, 5.90, 6.70, 7.40, 7.95, 10.2, 12.2 kbit/s
    uint8_t bDTX;  // 1: silence goes out as descriptor and no-data frames
};

// AMR-NB speech in the ".amr" storage format through opencore-amrnb: the
// magic, then one frame per 160 input samples exactly as the codec returns
// it. Samples left over at the end (fewer than a frame) are not encoded.
class CEncAmr : public CEncoder {
  public:
    // Frames one Process() call encodes at most: those a producer's buffer
    // holds.
    static constexpr int32_t kMaxFrames = steps::kBufferRequest / kAmrFrameSamples;

    explicit CEncAmr(const char* outputName);

    bool Open(const AmrParams& params);
    void Step() override;
    void Finish() override;

  private:
    AmrState<Encoder_Interface_exit> codec;
    int32_t mode = 0;
    std::unique_ptr<int16_t[]> speech;  // one step's whole frames
    std::unique_ptr<uint8_t[]> encoded; // their storage frames
};
