#pragma once
#include "ffmpeg/FfmpegHandles.h"
#include "platform/ComObject.h"
#include "platform/FileAccess.h"
#include "platform/WindowsMedia.h"

// Writes the writer's packets into an ASF file through FFmpeg's muxer, over
// a file stream of our own (so its writes fail as every codec's do).
class CWmWriterFileSink final : public ComObject<IWMWriterFileSink> {
  public:
    static CWmWriterFileSink* Create();

    HRESULT Open(const WCHAR* fileName) override;

    // The writer's side. Start writes the header for the encoder's stream,
    // Write one packet (in the encoder's time base), End the index and the
    // final header and closes the file. A failed write answers
    // NS_E_FILE_WRITE.
    bool IsOpen() const { return output != nullptr; }
    HRESULT Start(const AVCodecContext& encoder);
    HRESULT Write(AVPacket* packet, AVRational timeBase);
    HRESULT End();

  private:
    CWmWriterFileSink() = default;
    ~CWmWriterFileSink() override = default;

    static int WriteBytes(void* opaque, uint8_t* bytes, int length);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    // Released in reverse: the muxer, then its I/O context, then the file.
    platform::FileStream file;
    ffmpeg::IoContext io;
    ffmpeg::OutputFormat output;
    bool started = false;
};
