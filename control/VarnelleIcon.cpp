/*
 * Paints a 32 x 32 icon once, pixel by pixel, from each pixel's distance to the centre. Pixels
 * beyond radius 15.5 stay transparent, a band from 14 to 15.5 forms the rim, and the rest is the
 * badge. Inside the rim, a white stroke follows a fading wave. The pixels live in statics, so the
 * returned image's pointer stays valid.
 */
#include "control/VarnelleIcon.h"

#include <array>
#include <cmath>

namespace {

constexpr int kSize = 32;

std::array<Pixel, kSize * kSize> Paint() {
    std::array<Pixel, kSize * kSize> pixels{};
    // A centre of 15.5 sits between the middle pixels, so the circle is symmetric on the grid.
    constexpr double kCentre = (kSize - 1) / 2.0;
    constexpr double kPi = 3.14159265358979323846;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double dx = x - kCentre;
            const double dy = y - kCentre;
            const double radius = std::sqrt(dx * dx + dy * dy);
            Pixel pixel = 0; // transparent
            if (radius <= 15.5) {
                pixel = radius > 14.0 ? 0xFF10285Au : 0xFF2458B0u; // rim, then badge
                // Two periods of a wave whose height fades towards the edges.
                const double envelope = std::cos(dx / 15.0 * kPi / 2.0);
                const double wave = 9.0 * envelope * std::sin(dx / 15.0 * 2.0 * kPi);
                // At x = 15 (dx = -0.5), the wave is about -1.87, so the stroke covers dy 0.5 to
                // 2.5, which is rows 16 to 18.
                if (std::abs(dy + wave) < 1.6 && radius < 14.0)
                    pixel = 0xFFFFFFFFu;
            }
            pixels[static_cast<size_t>(y) * kSize + x] = pixel;
        }
    }
    return pixels;
}

} // namespace

const IconImage& VarnelleIcon() {
    static const std::array<Pixel, kSize* kSize> pixels = Paint();
    static const IconImage icon{kSize, kSize, pixels.data()};
    return icon;
}
