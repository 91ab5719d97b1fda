/*
 * Holds a width × height grid of 0xAARRGGBB pixels in row-major order, filled with one background
 * colour. DrawIcon composites an icon onto it, clipping it to the surface.
 */
#include "platform/PixelSurface.h"

#include <algorithm>

namespace {

// Mixes each colour channel as b·α + a·(255−α), rounded to the nearest value: α=128, b=255, a=0
// gives (32640+127)/255 = 128. The result's alpha is the larger of the two alphas.
Pixel Blend(Pixel under, Pixel over) {
    const uint32_t alpha = over >> 24;
    auto channel = [&](int shift) {
        const uint32_t a = (under >> shift) & 0xFF;
        const uint32_t b = (over >> shift) & 0xFF;
        return ((b * alpha + a * (255 - alpha) + 127) / 255) << shift;
    };
    const uint32_t outAlpha = std::max(under >> 24, alpha);
    return outAlpha << 24 | channel(16) | channel(8) | channel(0);
}

} // namespace

// Negative sizes become 0, which leaves an empty pixel vector.
PixelSurface::PixelSurface(int width, int height, Pixel background)
    : width(std::max(width, 0)), height(std::max(height, 0)),
      pixels(static_cast<size_t>(this->width) * this->height, background) {}

// Clips pixel by pixel, so an icon lying wholly or partly off the surface is safe to draw.
void PixelSurface::DrawIcon(int x, int y, const IconImage& icon) {
    for (int row = 0; row < icon.height; ++row) {
        const int ty = y + row;
        if (ty < 0 || ty >= height)
            continue;
        for (int column = 0; column < icon.width; ++column) {
            const int tx = x + column;
            if (tx < 0 || tx >= width)
                continue;
            Pixel& target = pixels[static_cast<size_t>(ty) * width + tx];
            target = Blend(target, icon.pixels[static_cast<size_t>(row) * icon.width + column]);
        }
    }
}
