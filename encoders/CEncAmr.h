#pragma once
#include <opencore-amrnb/interf_enc.h>

#include <array>
#include <cstdint>

#include "codecs/amr/AmrStorage.h"
#include "engine/CEncoder.h"

// Parameter record packed by ConvertToAmr: no rate or channels, the chain
// brings every input to 8000 Hz mono.
struct AmrParams {
    int16_t nMode; // an index into kAmrModeKbps
    uint8_t bDTX;  // 1: silence goes out as descriptor and no-data frames
    // The control's extended mode: the input's last samples (fewer than a
    // frame) go out completed with silence instead of being dropped.
    uint8_t bExtended = 0;
};

// The bit rate of each AMR-NB mode, by mode number, as people write it.
inline constexpr std::array<const char*, 8> kAmrModeKbps = {"4.75", "5.15", "5.90", "6.70",
                                                            "7.40", "7.95", "10.2", "12.2"};

// AMR-NB speech in the ".amr" storage format through opencore-amrnb: the
// magic, then one frame per 160 input samples exactly as the codec returns
// it. Samples left over at the end (fewer than a frame) are not encoded,
// except in extended mode, where silence completes them to a frame.
class CEncAmr : public CEncoder {
  public:
    explicit CEncAmr(const char* outputName) : CEncoder(outputName) {}

    bool Open(const AmrParams& params);
    void Finish() override;

  private:
    void EncodeFrame(const float* const* channels, int32_t frames) override;

    AmrState<Encoder_Interface_exit> codec;
    int32_t mode = 0;
    int16_t speech[kAmrFrameSamples] = {};
    uint8_t encoded[kAmrMaxFrameBytes] = {};
};
