#pragma once
#include "platform/ComObject.h"
#include "platform/FfmpegHandles.h"
#include "platform/WindowsMedia.h"

// Writes the writer's packets into an ASF file through FFmpeg's muxer.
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

    ffmpeg::OutputFormat output;
    bool started = false;
};
