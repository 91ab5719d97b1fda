#include "decoders/Mp4Reader.h"

std::unique_ptr<Mp4Reader> Mp4Reader::OpenRead(const Mp4Callbacks& callbacks) {
    auto* open = DRELVOX_FFMPEG_ENTRY(DrelvoxOpenMp4Reader);
    return std::unique_ptr<Mp4Reader>(open ? open(&callbacks) : nullptr);
}
