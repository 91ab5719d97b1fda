#pragma once
#include <cstdint>
#include <vector>

#include "engine/CDecoder.h"
#include "ffmpeg/FfmpegHandles.h"
#include "ffmpeg/HiddenComments.h"
#include "framework/SPendingFrames.h"

// Whatever libavformat and libavcodec read, for files none of our own
// decoders takes (FLAC, Opus, ALAC, AIFF, WavPack, ...): the first audio
// stream, as float planes. libavformat reads through this decoder's own
// stream and may open no other file.
class CDecFfmpeg : public CDecoder {
  public:
    explicit CDecFfmpeg(const char* inputName) : CDecoder(inputName) {}

    bool Open() override;
    int GetProgress() override;
    int GetDuration() override;
    std::string Describe() const override;

  protected:
    void Step() override;

  private:
    // libavformat's I/O callbacks and its interrupt callback; opaque: the
    // decoder.
    static int ReadPacket(void* opaque, uint8_t* into, int length);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    static int Interrupted(void* opaque);

    ResultCode OpenStream();
    ResultCode OpenDemuxerAndCodec();
    // Decodes until a frame is pending or the stream has ended; a bounded
    // number of packets per call.
    void DecodeMore();
    void Keep(const AVFrame& decoded);

    // The demuxer refers to the I/O context: declared after it, so it goes
    // first.
    ffmpeg::IoContext io;
    ffmpeg::InputFormat demuxer;
    ffmpeg::Codec codec;
    ffmpeg::Frame frame;
    ffmpeg::Packet packet;
    int streamIndex = -1;
    int64_t durationMs = 0;
    int64_t framesMade = 0;
    bool draining = false;     // the end of the file has been sent to the codec
    bool ended = false;        // and the codec has given its last frame
    bool readToEnd = false;    // the demuxer reached the file's end, not a failing read
    bool codecRefused = false; // a packet or frame the codec could not decode
    int readErrorsInARow = 0;
    bool opening = false; // a stop request ends the reads now
    HiddenComments hidden;
    SPendingFrames pending;
};
