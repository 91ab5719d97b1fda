#pragma once
#include <cmath>
#include <cstdint>

// Float to 16-bit PCM: round half up in double precision, then clamp.
inline int16_t FloatToPcm16(float x) {
    double v = std::floor(static_cast<double>(x) * 32768.0 + 0.5);
    if (v > 32767.0)
        v = 32767.0;
    if (v < -32768.0)
        v = -32768.0;
    return static_cast<int16_t>(v);
}

// Float to unsigned 8-bit PCM, centred on 128.
inline uint8_t FloatToPcm8(float x) {
    double v = std::floor(static_cast<double>(x) * 128.0 + 128.5);
    if (v > 255.0)
        v = 255.0;
    if (v < 0.0)
        v = 0.0;
    return static_cast<uint8_t>(v);
}

// 24- and 32-bit signed PCM with the same rounding rule.
inline int32_t FloatToPcm24(float x) {
    double v = std::floor(static_cast<double>(x) * 8388608.0 + 0.5);
    if (v > 8388607.0)
        v = 8388607.0;
    if (v < -8388608.0)
        v = -8388608.0;
    return static_cast<int32_t>(v);
}

inline int32_t FloatToPcm32(float x) {
    double v = std::floor(static_cast<double>(x) * 2147483648.0 + 0.5);
    if (v > 2147483647.0)
        v = 2147483647.0;
    if (v < -2147483648.0)
        v = -2147483648.0;
    return static_cast<int32_t>(v);
}

inline float Pcm8ToFloat(uint8_t b) { return static_cast<float>(static_cast<int>(b) - 128) * 0.0078125f; }
inline float Pcm16ToFloat(int16_t s) { return static_cast<float>(s) * 3.0517578125e-05f; }
inline float Pcm24ToFloat(int32_t s) { return static_cast<float>(s) * (1.0f / 8388608.0f); }
inline float Pcm32ToFloat(int32_t s) {
    return static_cast<float>(static_cast<double>(s) * (1.0 / 2147483648.0));
}
