#pragma once
#include <memory>

#include "engine/CDecoder.h"
#include "platform/FfmpegModule.h"

// Whatever FFmpeg reads, for files none of our own decoders takes; the
// decoder lives in the FFmpeg module. Null without the module.
std::unique_ptr<CDecoder> MakeFfmpegDecoder(const char* inputName);

// The module's entry point behind MakeFfmpegDecoder: a new decoder the
// caller owns, or null.
DRELVOX_FFMPEG_EXPORT CDecoder* DrelvoxCreateFfmpegDecoder(const char* inputName);
