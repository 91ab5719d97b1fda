#include "smaf/YamahaAdpcm.h"

#include <algorithm>
#include <cstdlib>

namespace smaf {

namespace {

// Step scale per magnitude, in 1/256 units: small codes shrink the step,
// large ones grow it.
constexpr int32_t kStepScale[8] = {230, 230, 230, 230, 307, 409, 512, 614};

} // namespace

uint8_t YamahaAdpcm::Encode(int16_t sample) {
    const int32_t difference = sample - predictor;
    // The decoder adds step * (2 * magnitude + 1) / 8; the nearest such
    // level lies below the next multiple of step / 4.
    const int32_t magnitude = std::min<int32_t>(7, std::abs(difference) * 4 / step);
    const bool negative = difference < 0;
    const int32_t level = 2 * magnitude + 1;
    // C division truncates toward zero, as the decoder's does.
    predictor += (step * (negative ? -level : level)) / 8;
    predictor = std::clamp<int32_t>(predictor, -32768, 32767);
    step = std::clamp<int32_t>((step * kStepScale[magnitude]) >> 8, 127, 24576);
    return static_cast<uint8_t>((negative ? 8 : 0) | magnitude);
}

} // namespace smaf
