#pragma once
#include <memory>
#include <string>

#include "engine/CDecoder.h"

// Chooses a decoder by the name's 4-character extension (dot included),
// case-insensitively. Only constructs; the caller opens it.
std::unique_ptr<CDecoder> CreateDecoderForFile(const char* fileName);

// A second decoder of a file already open with `format`, opened on a worker
// thread (the last result stays as it is); null unless it opens with the
// same rate and channels.
std::unique_ptr<CDecoder> OpenDecoderAgain(const std::string& fileName, const WAVEFORMATEX& format);
