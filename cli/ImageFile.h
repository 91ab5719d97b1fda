#pragma once
#include <string>

#include "platform/PixelSurface.h"

// Writes the surface as PNG (with its alpha) or as binary PPM (over white),
// by the name's extension, ".png" or ".ppm". False on any other extension or
// a write failure.
bool WriteImageFile(const std::string& path, const PixelSurface& surface);
