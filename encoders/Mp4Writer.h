#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FfmpegHandles.h"

// Where the writer puts its bytes: write and absolute seek over one file,
// both called with userData.
struct Mp4Output {
    bool (*write)(void* userData, const uint8_t* bytes, size_t length);
    bool (*seek)(void* userData, uint64_t position);
    void* userData;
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
};

// One AAC audio track in an MP4 file, through libavformat's MP4 muxer:
// movie time scale 90000, every sample a sync sample.
class Mp4Writer {
  public:
    // Checks the set-up with the muxer; nothing reaches the output yet.
    // Null when the muxer refuses it.
    static std::unique_ptr<Mp4Writer> Create(const Mp4TrackSetup& setup, const Mp4Output& output);

    // The file's start; then samples in order; then Close(), which writes
    // the index. Each is false when the muxer or the output failed.
    bool WriteHeader();
    bool WriteSample(const uint8_t* bytes, size_t size, uint32_t duration);
    bool Close();

  private:
    Mp4Writer() = default;

    Mp4Output output{};
    int64_t position = 0; // media time of the next sample, in samples
    bool headerWritten = false;
    ffmpeg::Packet packet; // reused for every sample
    // The muxer refers to the I/O context: it goes first.
    ffmpeg::IoContext io;
    ffmpeg::OutputFormat muxer;
};
