/*
 * Opens a reader through the FFmpeg module's entry point; null without one.
 */
#include "codecs/aac/Mp4Reader.h"

std::unique_ptr<Mp4Reader> Mp4Reader::OpenRead(Mp4ByteSource& source) {
    auto* open = DRELVOX_FFMPEG_ENTRY(DrelvoxOpenMp4Reader);
    return std::unique_ptr<Mp4Reader>(open ? open(&source) : nullptr);
}
