/*
 * Checks the conversions between float samples and integer PCM: rounding and clamping at 16 bits,
 * the offset of 128 at 8 bits, exact round trips at 8, 16, 24 and 32 bits, the 16-bit block
 * conversion against the scalar one, and durations saturated to int.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/SampleMath.h"

TEST(SampleMath, FloatToPcm16RoundsHalfUpAndClamps) {
    const struct {
        float x;
        int16_t pcm;
    } cases[] = {
        {0.0f, 0},          {1.0f, 32767},       {-1.0f, -32768},
        {2.5f, 32767},      {-7.0f, -32768},     {0.5f / 32768, 1},
        {-0.5f / 32768, 0}, {-1.5f / 32768, -1}, {32767.0f / 32768, 32767},
        {0.49f / 32768, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToPcm16(c.x), c.pcm) << c.x;
}

// Each value maps to 128 plus x times 128, so 0.5 gives 192 and -0.5 gives 64, while 1.0 would
// give 256 and clamps to 255.
TEST(SampleMath, EightBitIsCentredOn128) {
    const struct {
        float x;
        uint8_t pcm;
    } cases[] = {{0.0f, 128}, {1.0f, 255}, {-1.0f, 0}, {0.5f, 192},
                 {-0.5f, 64}, {3.0f, 255}, {-3.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FloatToPcm8(c.x), c.pcm) << c.x;
}

TEST(SampleMath, IntegerToFloatAndBackIsExact) {
    for (int v : {-32768, -1, 0, 1, 12345, 32767})
        EXPECT_EQ(FloatToPcm16(Pcm16ToFloat(static_cast<int16_t>(v))), v);
    for (int b : {0, 1, 127, 128, 255})
        EXPECT_EQ(FloatToPcm8(Pcm8ToFloat(static_cast<uint8_t>(b))), b);
    for (int32_t v : {-8388608, -1, 0, 8388607})
        EXPECT_EQ(FloatToPcm24(Pcm24ToFloat(v)), v);
    EXPECT_EQ(FloatToPcm32(Pcm32ToFloat(INT32_MIN)), INT32_MIN);
    // 1.0 would scale to 2^31, which is one past the int32 range, so it clamps to INT32_MAX.
    EXPECT_EQ(FloatToPcm32(1.0f), INT32_MAX);
}

TEST(SampleMath, BlockConversionMatchesTheScalarRule) {
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 -1.0f,
                                 2.0f,
                                 -2.0f,
                                 std::nanf(""),
                                 0.5f / 32768,
                                 -0.5f / 32768,
                                 1.5f / 32768,
                                 -1.5f / 32768,
                                 32766.5f / 32768,
                                 -32767.5f / 32768,
                                 0.49999997f / 32768,
                                 1e-30f,
                                 -1e-30f,
                                 32767.9f / 32768,
                                 -32768.6f / 32768};
    uint32_t seed = 12345;
    for (int i = 0; i < 100000; ++i) {
        // A linear congruential step, so every run draws the same values.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give a value in [0, 1), which maps to [-1.1, 1.1), so some
        // samples fall outside full scale and must clamp.
        float x = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 2.2f;
        // On every third draw the value is rounded to 1/65536, which is half of a 16-bit step, so
        // many samples land exactly on a tie.
        values.push_back(i % 3 ? x : std::round(x * 65536.0f) / 65536.0f); // many exact halves
    }
    std::vector<int16_t> block(values.size());
    // The same block is written once to int16 and once to int32 outputs, and both must match the
    // scalar rule, NaN and the ties included.
    FloatToPcm16Block(values.data(), block.data(), values.size());
    std::vector<int32_t> wide(values.size());
    FloatToPcm16Block(values.data(), wide.data(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(block[i], FloatToPcm16(values[i])) << "x = " << values[i] << " at " << i;
        ASSERT_EQ(wide[i], FloatToPcm16(values[i])) << "x = " << values[i] << " at " << i;
    }
}

// Fractions are cut off (999.9 gives 999), negative and NaN values give 0, and 2147483647 or more,
// infinity included, gives INT32_MAX.
TEST(SampleMath, DurationsSaturateAtTheIntRange) {
    const struct {
        double ms;
        int expected;
    } cases[] = {
        {0.0, 0},
        {999.9, 999},
        {-5.0, 0},
        {std::nan(""), 0},
        {2147483646.5, 2147483646},
        {2147483647.0, INT32_MAX},
        {5.9e9, INT32_MAX},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationMsToInt(c.ms), c.expected) << c.ms;
}
