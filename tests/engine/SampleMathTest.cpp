#include <gtest/gtest.h>

#include "engine/SampleMath.h"

TEST(SampleMath, FloatToPcm16RoundsHalfUpAndClamps) {
    const struct {
        float x;
        int16_t pcm;
    } cases[] = {
        {0.0f, 0},           {1.0f, 32767},          {-1.0f, -32768},       {2.5f, 32767},
        {-7.0f, -32768},     {0.5f / 32768, 1},      {-0.5f / 32768, 0},    {-1.5f / 32768, -1},
        {32767.0f / 32768, 32767}, {0.49f / 32768, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToPcm16(c.x), c.pcm) << c.x;
}

TEST(SampleMath, EightBitIsCentredOn128) {
    const struct {
        float x;
        uint8_t pcm;
    } cases[] = {{0.0f, 128}, {1.0f, 255}, {-1.0f, 0}, {0.5f, 192}, {-0.5f, 64}, {3.0f, 255}, {-3.0f, 0}};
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
    EXPECT_EQ(FloatToPcm32(1.0f), INT32_MAX);
}
