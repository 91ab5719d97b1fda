/*
 * Calls the FFmpeg module's reader when its entry point resolves; false otherwise.
 */
#include "tags/FfmpegFacts.h"

bool ReadFfmpegFacts(FILE* file, FfmpegFacts& facts) {
    auto* read = DRELVOX_FFMPEG_ENTRY(DrelvoxReadFfmpegFacts);
    return read && read(file, &facts);
}
