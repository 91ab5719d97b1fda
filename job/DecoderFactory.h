#pragma once
#include <memory>

#include "engine/CDecoder.h"

// Chooses a decoder by the name's 4-character extension (dot included),
// case-insensitively. Only constructs; the caller opens it.
std::unique_ptr<CDecoder> CreateDecoderForFile(const char* fileName);
