#pragma once
// A drawing surface of 32-bit pixels: what a device context stands for
// where there is no window system. Pictures are drawn into it and read back.
#include <cstddef>
#include <cstdint>
#include <vector>

// 0xAARRGGBB; alpha 0 is transparent.
using Pixel = uint32_t;

struct IconImage {
    int width;
    int height;
    const Pixel* pixels; // width * height, row by row from the top
};

class PixelSurface {
  public:
    // Opaque white, as a fresh page, unless told otherwise.
    PixelSurface(int width, int height, Pixel background = 0xFFFFFFFFu);

    int Width() const { return width; }
    int Height() const { return height; }
    Pixel At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

    // Blends the icon over the surface with its top-left corner at (x, y);
    // what falls outside the surface is cut off.
    void DrawIcon(int x, int y, const IconImage& icon);

  private:
    int width;
    int height;
    std::vector<Pixel> pixels;
};
