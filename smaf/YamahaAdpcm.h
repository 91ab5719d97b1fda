#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace smaf {

// Yamaha 4-bit ADPCM, one channel. Each nibble is chosen against the same
// predictor and step the decoder will hold, so the decoder tracks the
// encoder exactly: predictor 0 and step 127 at the start, step kept within
// 127 .. 24576, predictor clipped to 16 bits. Inline: it runs per sample.
class YamahaAdpcm {
  public:
    // The nibble (sign in bit 3) that brings the decoder closest to sample.
    uint8_t Encode(int16_t sample) {
        // Step scale per magnitude, in 1/256 units: small codes shrink the
        // step, large ones grow it.
        static constexpr int32_t kStepScale[8] = {230, 230, 230, 230, 307, 409, 512, 614};
        const int32_t difference = sample - predictor;
        // The decoder adds step * (2 * magnitude + 1) / 8; the nearest such
        // level lies below the next multiple of step / 4, so the magnitude
        // is min(7, 4 |difference| / step). Counting the thresholds passed
        // avoids a division and keeps the comparisons independent.
        const int32_t scaled = 4 * std::abs(difference);
        int32_t magnitude = 0;
        for (int32_t k = 1; k < 8; ++k)
            magnitude += scaled >= k * step;
        const bool negative = difference < 0;
        const int32_t level = 2 * magnitude + 1;
        // C division truncates toward zero, as the decoder's does.
        predictor += (step * (negative ? -level : level)) / 8;
        predictor = std::clamp<int32_t>(predictor, -32768, 32767);
        step = std::clamp<int32_t>((step * kStepScale[magnitude]) >> 8, 127, 24576);
        return static_cast<uint8_t>((negative ? 8 : 0) | magnitude);
    }

  private:
    int32_t predictor = 0;
    int32_t step = 127;
};

} // namespace smaf
