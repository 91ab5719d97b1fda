#pragma once
#include <cstddef>
#include <cstdint>

namespace detail {
// floor(v) clamped to lo..hi, for v already in double. Avoids a libm call per
// sample; NaN maps to hi.
inline int32_t FloorClamped(double v, int32_t lo, int32_t hi) {
    // Written as selects so the compiler emits min/max and can vectorise;
    // a NaN falls through the first select to hi.
    v = v < static_cast<double>(hi) ? v : static_cast<double>(hi);
    v = v > static_cast<double>(lo) ? v : static_cast<double>(lo);
    const auto truncated = static_cast<int32_t>(v);
    return truncated - (v < static_cast<double>(truncated) ? 1 : 0);
}
} // namespace detail

// Float to 16-bit PCM: round half up in double precision, then clamp.
inline int16_t FloatToPcm16(float x) {
    return static_cast<int16_t>(
        detail::FloorClamped(static_cast<double>(x) * 32768.0 + 0.5, -32768, 32767));
}

// Float to unsigned 8-bit PCM, centred on 128.
inline uint8_t FloatToPcm8(float x) {
    return static_cast<uint8_t>(
        detail::FloorClamped(static_cast<double>(x) * 128.0 + 128.5, 0, 255));
}

// 24- and 32-bit signed PCM with the same rounding rule.
inline int32_t FloatToPcm24(float x) {
    return detail::FloorClamped(static_cast<double>(x) * 8388608.0 + 0.5, -8388608, 8388607);
}

inline int32_t FloatToPcm32(float x) {
    return detail::FloorClamped(static_cast<double>(x) * 2147483648.0 + 0.5, INT32_MIN, INT32_MAX);
}

// A duration in milliseconds as the int it is reported in: truncated, with
// nothing to report (negative, NaN) as 0 and lengths past the int range
// (a header may announce weeks of audio) held at the largest int.
inline int DurationMsToInt(double ms) {
    if (!(ms > 0.0))
        return 0;
    if (ms >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int>(ms);
}

inline float Pcm8ToFloat(uint8_t b) {
    return static_cast<float>(static_cast<int>(b) - 128) * 0.0078125f;
}
inline float Pcm16ToFloat(int16_t s) { return static_cast<float>(s) * 3.0517578125e-05f; }
inline float Pcm24ToFloat(int32_t s) { return static_cast<float>(s) * (1.0f / 8388608.0f); }
inline float Pcm32ToFloat(int32_t s) {
    return static_cast<float>(static_cast<double>(s) * (1.0 / 2147483648.0));
}

// FloatToPcm16 over a contiguous block, same results. The value scaled by
// 32768 is exact in single precision, and floor(y + 0.5) equals round-to-
// nearest-even of y except on exact halves, which are detected exactly, so
// the block form can stay in single-precision vector lanes.
void FloatToPcm16Block(const float* src, int16_t* dst, size_t count);
// The same values widened, for encoders that take 32-bit words.
void FloatToPcm16Block(const float* src, int32_t* dst, size_t count);
