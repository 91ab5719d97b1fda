/*
 * Block forms of FloatToPcm16 for 16- and 32-bit destinations. With SSE2, eight samples per pass
 * are scaled, clamped, rounded and stored through the Store overload for the destination type. The
 * remainder, and every sample when SSE2 is absent, goes through the scalar FloatToPcm16.
 */
#include "engine/SampleMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
void Store(int16_t* dst, __m128i low, __m128i high) {
    // The pack saturates, but the lanes are already clamped to the 16-bit range, so it loses
    // nothing.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packs_epi32(low, high));
}
void Store(int32_t* dst, __m128i low, __m128i high) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4), high);
}
#endif

template <class Sample> void ToPcm16(const float* src, Sample* dst, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    for (; i + 8 <= count; i += 8) {
        __m128i packed[2];
        for (int part = 0; part < 2; ++part) {
            __m128 y = _mm_mul_ps(_mm_loadu_ps(src + i + 4 * part), scale);
            y = _mm_min_ps(y, high); // a NaN lane takes the second operand: high
            y = _mm_max_ps(y, low);
            const __m128i nearest = _mm_cvtps_epi32(y); // ties to even
            // For y = 2.5, nearest is 2 and the difference is exactly 0.5, so the result becomes
            // 3, as floor(3.0) gives. For y = 3.5, nearest is 4 and the difference is -0.5, so 4
            // stays.
            const __m128 tie = _mm_cmpeq_ps(_mm_sub_ps(y, _mm_cvtepi32_ps(nearest)), half);
            // A tie rounded down to even: add one (the mask is -1 there).
            packed[part] = _mm_sub_epi32(nearest, _mm_castps_si128(tie));
        }
        Store(dst + i, packed[0], packed[1]);
    }
#endif
    for (; i < count; ++i)
        dst[i] = FloatToPcm16(src[i]);
}

} // namespace

void FloatToPcm16Block(const float* src, int16_t* dst, size_t count) { ToPcm16(src, dst, count); }

void FloatToPcm16Block(const float* src, int32_t* dst, size_t count) { ToPcm16(src, dst, count); }
