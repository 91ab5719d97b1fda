#include "decoders/FfmpegDecoder.h"

std::unique_ptr<CDecoder> MakeFfmpegDecoder(const char* inputName) {
    auto* create = DRELVOX_FFMPEG_ENTRY(DrelvoxCreateFfmpegDecoder);
    return std::unique_ptr<CDecoder>(create ? create(inputName) : nullptr);
}
