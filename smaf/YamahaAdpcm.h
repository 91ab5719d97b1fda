#pragma once
#include <cstdint>

namespace smaf {

// Yamaha 4-bit ADPCM, one channel. Each nibble is chosen against the same
// predictor and step the decoder will hold, so the decoder tracks the
// encoder exactly: predictor 0 and step 127 at the start, step kept within
// 127 .. 24576, predictor clipped to 16 bits.
class YamahaAdpcm {
  public:
    // The nibble (sign in bit 3) that brings the decoder closest to sample.
    uint8_t Encode(int16_t sample);

  private:
    int32_t predictor = 0;
    int32_t step = 127;
};

} // namespace smaf
