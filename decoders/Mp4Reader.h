#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/FfmpegHandles.h"

// Where the reader gets its bytes: read and absolute seek over one file,
// both called with userData.
struct Mp4Callbacks {
    size_t (*read)(void* userData, uint8_t* into, size_t length);
    bool (*seek)(void* userData, uint64_t position);
    // Length of the file in bytes; negative when it cannot be told.
    int64_t (*size)(void* userData);
    void* userData;
};

// The sample tables of an MP4-family file, read through libavformat's MP4
// demuxer: tracks are its streams, samples its index entries. Sample bytes
// are read by their index entry through the same callbacks.
class Mp4Reader {
  public:
    // Parses the file's boxes; null when it is not an MP4 file the demuxer
    // can read.
    static std::unique_ptr<Mp4Reader> OpenRead(const Mp4Callbacks& callbacks);

    uint32_t GetTrackCount() const;
    // The AudioSpecificConfig of an AAC track; empty for any other track
    // and for one without it.
    std::vector<uint8_t> GetDecoderConfig(uint32_t track) const;
    uint32_t GetSampleCount(uint32_t track) const;
    // How many samples, from the first on, the sample table places wholly
    // inside the file (a crafted or cut table may point anywhere); 0 for a
    // table whose chunk map does not place every sample it sizes.
    uint32_t GetSamplesInFile(uint32_t track) const;
    uint32_t GetTimeScale(uint32_t track) const;
    // In time-scale units; 0 when the file states none.
    uint64_t GetTrackDuration(uint32_t track) const;
    // Replaces `bytes` with sample `index`; false (and `bytes` empty) when
    // there is no such sample or it cannot be read whole.
    bool ReadSample(uint32_t track, uint32_t index, std::vector<uint8_t>& bytes) const;

  private:
    Mp4Reader() = default;
    AVStream* Track(uint32_t track) const;
    bool InsideFile(const AVIndexEntry* entry) const;

    Mp4Callbacks callbacks{};
    int64_t fileSize = -1;
    // The demuxer context refers to the I/O context: it goes first.
    ffmpeg::IoContext io;
    ffmpeg::InputFormat demuxer;
};
