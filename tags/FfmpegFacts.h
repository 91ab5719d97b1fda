#pragma once
#include <cstdio>
#include <map>
#include <string>

#include "platform/FfmpegModule.h"

// What FFmpeg's demuxer tells of a file: its short names for the container
// and the first sound stream's codec, and the file's and that stream's
// metadata as the demuxer names it ("title", "comment", ...).
struct FfmpegFacts {
    std::string container;
    std::string codec;
    std::map<std::string, std::string> metadata;
};

// Reads `file` from its start with the demuxers the FFmpeg decoder may use;
// false when none takes it, or without the FFmpeg module.
bool ReadFfmpegFacts(FILE* file, FfmpegFacts& facts);

// The module's entry point behind ReadFfmpegFacts.
DRELVOX_FFMPEG_EXPORT bool DrelvoxReadFfmpegFacts(FILE* file, FfmpegFacts* facts);
