#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "tags/TagSet.h"

// What a file is, by its content, and the tags it carries.
struct FileFacts {
    // Short names as FFmpeg's tools print them ("mp3", "ogg", "mp4", "asf",
    // "wav", "flac", "amr", "aac"; "vorbis", "opus", "aac", "wmav2",
    // "pcm_s16le", "amr_nb", ...); empty when unknown.
    std::string container;
    std::string codec;
    // The bytes of the sound where a tag stands in front of it (MP3's
    // ID3v2): what the average bit rate counts. None: the whole file.
    std::optional<int64_t> soundBytes;
    // The average bit rate the stream's own header states (an MP3's Xing
    // frame count over its bytes), bit/s; else the bytes over the duration.
    std::optional<int64_t> bitRate;
    // Samples the encoder put in front of the sound and after it, when the
    // file says (a LAME tag, an iTunSMPB comment).
    std::optional<uint32_t> encoderDelay;
    std::optional<uint32_t> encoderPadding;
    TagSet tags;
    // The tags were there but could not be read (a damaged tag): the sound
    // is still readable and a conversion goes on without them.
    bool tagsSkipped = false;
};

// What the file `path` is, with its tags. `descriptor`, when given, is the
// file already open (a job's decoder's): it is read through that, so the
// file is not opened again, and its position is left as it was.
FileFacts DescribeFile(const std::string& path, int descriptor = -1);

// The average bit rate in bit/s: the stream's own statement, else the bytes
// of the sound over the decoder's duration; 0 when neither is known.
int64_t AverageBitRate(const FileFacts& facts, const std::string& path, int64_t durationMs);
