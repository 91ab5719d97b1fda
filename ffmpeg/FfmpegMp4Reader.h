#pragma once
#include "codecs/aac/Mp4Reader.h"
#include "ffmpeg/FfmpegHandles.h"

// The MP4 reader over libavformat's MP4 demuxer: tracks are its streams,
// samples its index entries.
class FfmpegMp4Reader final : public Mp4Reader {
  public:
    static std::unique_ptr<FfmpegMp4Reader> Open(Mp4ByteSource& source);

    uint32_t GetTrackCount() const override;
    std::vector<uint8_t> GetDecoderConfig(uint32_t track) const override;
    uint32_t GetSampleCount(uint32_t track) const override;
    uint32_t GetSamplesInFile(uint32_t track) const override;
    uint32_t GetTimeScale(uint32_t track) const override;
    uint64_t GetTrackDuration(uint32_t track) const override;
    Mp4Presentation GetPresentation(uint32_t track) const override;
    bool ReadSample(uint32_t track, uint32_t index, std::vector<uint8_t>& bytes) const override;

  private:
    FfmpegMp4Reader() = default;
    AVStream* Track(uint32_t track) const;
    bool InsideFile(const AVIndexEntry* entry) const;

    Mp4ByteSource* source = nullptr; // not owned
    int64_t fileSize = -1;
    // The demuxer context refers to the I/O context: it goes first.
    ffmpeg::IoContext io;
    ffmpeg::InputFormat demuxer;
};
