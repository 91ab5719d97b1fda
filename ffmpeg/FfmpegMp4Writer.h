#pragma once
#include "codecs/aac/Mp4Writer.h"
#include "ffmpeg/FfmpegHandles.h"

// The MP4 writer over libavformat's MP4 muxer.
class FfmpegMp4Writer final : public Mp4Writer {
  public:
    static std::unique_ptr<FfmpegMp4Writer> Create(const Mp4TrackSetup& setup,
                                                   Mp4ByteSink& output);

    bool WriteHeader() override;
    bool WriteSample(const uint8_t* bytes, size_t size, uint32_t duration) override;
    bool Close() override;

  private:
    FfmpegMp4Writer() = default;
    // The cover's stream, when the image is one the muxer takes.
    bool AddCover(const Mp4TrackSetup& setup);

    int64_t position = 0; // media time of the next sample, in samples
    bool headerWritten = false;
    ffmpeg::Packet packet; // reused for every sample
    std::string cover;     // the picture's bytes, written after the header
    // The muxer refers to the I/O context: it goes first.
    ffmpeg::IoContext io;
    ffmpeg::OutputFormat muxer;
};
