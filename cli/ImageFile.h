#pragma once
#include <string>

#include "platform/PixelSurface.h"

// Writes the surface by the name's extension: ".png" or ".ico" with its
// alpha, ".ppm" or ".bmp" (24-bit) over white. False on any other extension
// or a write failure.
bool WriteImageFile(const std::string& path, const PixelSurface& surface);
