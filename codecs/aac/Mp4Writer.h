#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FfmpegModule.h"

// Where the writer puts its bytes: one file, written at any position. The
// writer's owner keeps it alive for as long as the writer.
class Mp4ByteSink {
  public:
    // False when not every byte was written.
    virtual bool Write(const uint8_t* bytes, size_t length) = 0;
    // Moves to an absolute position.
    virtual bool Seek(uint64_t position) = 0;

  protected:
    ~Mp4ByteSink() = default;
};

// What the one AAC track of the file is.
struct Mp4TrackSetup {
    uint32_t sampleRate = 0; // also the track's time scale
    uint16_t channels = 0;
    std::vector<uint8_t> decoderConfig; // AudioSpecificConfig
    std::string tool;                   // the file's tool tag
    // Samples of encoder delay at the start of the track: an edit list
    // starts the presentation this far into the media, so players begin in
    // step with the source.
    uint32_t delay = 0;
    // The file's tags, which the movie atom's ilst holds: by the muxer's
    // keys ("title", "album_artist", "track": "3/12"), and a cover's image
    // (JPEG, PNG or BMP bytes; empty: none).
    std::vector<std::pair<std::string, std::string>> tags;
    std::string cover;
    uint32_t coverWidth = 0; // 0: not known
    uint32_t coverHeight = 0;
};

// One AAC audio track in an MP4 file: movie time scale 90000, every sample
// a sync sample. The writer itself lives in the FFmpeg module.
class Mp4Writer {
  public:
    virtual ~Mp4Writer() = default;

    // Checks the set-up with the muxer; nothing reaches the output yet.
    // Null when the muxer refuses it or the FFmpeg module is not there.
    static std::unique_ptr<Mp4Writer> Create(const Mp4TrackSetup& setup, Mp4ByteSink& output);

    // The file's start; then samples in order; then Close(), which writes
    // the index. Each is false when the muxer or the output failed.
    virtual bool WriteHeader() = 0;
    virtual bool WriteSample(const uint8_t* bytes, size_t size, uint32_t duration) = 0;
    virtual bool Close() = 0;
};

// The module's entry point behind Create: a new writer the caller owns, or
// null.
DRELVOX_FFMPEG_EXPORT Mp4Writer* DrelvoxCreateMp4Writer(const Mp4TrackSetup* setup,
                                                        Mp4ByteSink* output);
