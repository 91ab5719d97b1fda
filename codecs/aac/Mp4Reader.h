#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/FfmpegModule.h"

// Where the reader gets its bytes: one file, read from any position. The
// reader's owner keeps it alive for as long as the reader.
class Mp4ByteSource {
  public:
    // Bytes read into `into`; fewer than asked at the end or on an error.
    virtual size_t Read(uint8_t* into, size_t length) = 0;
    // Moves to an absolute position.
    virtual bool Seek(uint64_t position) = 0;
    // Length of the file in bytes; negative when it cannot be told.
    virtual int64_t Size() = 0;

  protected:
    ~Mp4ByteSource() = default;
};

// What of a track is presented, in its time-scale units: the priming to
// skip at the start, then `length` (0: up to the end, unless `none`).
struct Mp4Presentation {
    uint64_t skip = 0;
    uint64_t length = 0;
    bool none = false; // an edit that presents nothing: a file of no sound
};

// The sample tables of an MP4-family file. Sample bytes are read from the
// same source. The reader itself lives in the FFmpeg module.
class Mp4Reader {
  public:
    virtual ~Mp4Reader() = default;

    // Parses the file's boxes; null when it is not an MP4 file the reader
    // can read, or the FFmpeg module is not there.
    static std::unique_ptr<Mp4Reader> OpenRead(Mp4ByteSource& source);

    virtual uint32_t GetTrackCount() const = 0;
    // The AudioSpecificConfig of an AAC track; empty for any other track
    // and for one without it.
    virtual std::vector<uint8_t> GetDecoderConfig(uint32_t track) const = 0;
    virtual uint32_t GetSampleCount(uint32_t track) const = 0;
    // How many samples, from the first on, the sample table places wholly
    // inside the file (a crafted or cut table may point anywhere); 0 for a
    // table whose chunk map does not place every sample it sizes.
    virtual uint32_t GetSamplesInFile(uint32_t track) const = 0;
    virtual uint32_t GetTimeScale(uint32_t track) const = 0;
    // In time-scale units; 0 when the file states none.
    virtual uint64_t GetTrackDuration(uint32_t track) const = 0;
    // From the track's edit list (its first edit that presents media), or
    // else from an iTunSMPB comment; nothing skipped nor cut without either.
    virtual Mp4Presentation GetPresentation(uint32_t track) const = 0;
    // Replaces `bytes` with sample `index`; false (and `bytes` empty) when
    // there is no such sample or it cannot be read whole.
    virtual bool ReadSample(uint32_t track, uint32_t index, std::vector<uint8_t>& bytes) const = 0;
};

// The module's entry point behind OpenRead: a new reader the caller owns, or
// null.
DRELVOX_FFMPEG_EXPORT Mp4Reader* DrelvoxOpenMp4Reader(Mp4ByteSource* source);
