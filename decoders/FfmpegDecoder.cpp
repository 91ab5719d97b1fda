/*
 * Makes a decoder through the FFmpeg module's entry point, and joins the fallback demuxers' names
 * into one comma-separated list.
 */
#include "decoders/FfmpegDecoder.h"

std::unique_ptr<CDecoder> MakeFfmpegDecoder(const char* inputName) {
    auto* create = DRELVOX_FFMPEG_ENTRY(DrelvoxCreateFfmpegDecoder);
    // Without an entry point the result is null, and nothing is called.
    return std::unique_ptr<CDecoder>(create ? create(inputName) : nullptr);
}

std::string FallbackDemuxerList() {
    std::string list;
    // A comma goes only between names, never first.
    for (const FallbackDemuxer& row : kFallbackDemuxers)
        list += (list.empty() ? "" : ",") + std::string(row.demuxer);
    return list;
}
