#pragma once
#include <memory>
#include <string>

#include "engine/CDecoder.h"
#include "platform/FfmpegModule.h"

// Whatever FFmpeg reads, for files none of our own decoders takes; the
// decoder lives in the FFmpeg module. Null without the module.
std::unique_ptr<CDecoder> MakeFfmpegDecoder(const char* inputName);

// The module's entry point behind MakeFfmpegDecoder: a new decoder the
// caller owns, or null.
DRELVOX_FFMPEG_EXPORT CDecoder* DrelvoxCreateFfmpegDecoder(const char* inputName);

// What the FFmpeg decoder reads: each demuxer it lets open a file, with the
// formats users know it by (null: the demuxer's own name). Files of sound,
// and containers of sound and video; never FFmpeg's generators and scripts
// (sbg, lavfi, libgme), playlists and references (hls, dash, concat), text,
// subtitles nor images (tty, srt, image2, *_pipe): they make endless sound
// of a few words, or read files the input names.
struct FallbackDemuxer {
    const char* demuxer;
    const char* formats; // space-separated
};
inline constexpr FallbackDemuxer kFallbackDemuxers[] = {
    {"aac", nullptr},
    {"ac3", nullptr},
    {"aiff", "aiff aifc"},
    {"amr", nullptr},
    {"ape", nullptr},
    {"asf", "wma"},
    {"au", nullptr},
    {"avi", nullptr},
    {"caf", "caf alac"},
    {"dsf", nullptr},
    {"dts", nullptr},
    {"dtshd", "dts"},
    {"eac3", nullptr},
    {"flac", nullptr},
    {"flv", nullptr},
    {"gsm", nullptr},
    {"iff", "8svx"},
    {"loas", "latm"},
    {"matroska", "mka webm"},
    {"mlp", nullptr},
    {"mov", "mp4 m4a alac"},
    {"mp3", "mp3 mp2"},
    {"mpc", nullptr},
    {"mpc8", "mpc"},
    {"mpeg", nullptr},
    {"mpegts", "ts"},
    {"mxf", nullptr},
    {"nut", nullptr},
    {"ogg", "ogg opus spx"},
    {"oma", "atrac"},
    {"rm", "ra"},
    {"shn", nullptr},
    {"tak", nullptr},
    {"truehd", nullptr},
    {"tta", nullptr},
    {"voc", nullptr},
    {"w64", nullptr},
    {"wav", nullptr},
    {"wv", "wavpack"},
    {"xwma", nullptr},
};

// "aac,ac3,...": the demuxers, as FFmpeg's format whitelist takes them.
std::string FallbackDemuxerList();
