/*
 * Creates a writer through the FFmpeg module's entry point, taking ownership; null without one.
 */
#include "codecs/aac/Mp4Writer.h"

std::unique_ptr<Mp4Writer> Mp4Writer::Create(const Mp4TrackSetup& setup, Mp4ByteSink& output) {
    auto* create = DRELVOX_FFMPEG_ENTRY(DrelvoxCreateMp4Writer);
    return std::unique_ptr<Mp4Writer>(create ? create(&setup, &output) : nullptr);
}
