#pragma once
#include <cstdint>
#include <optional>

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
    // final header and closes the file; given the presentation's length (in
    // 100-ns units), End states it as the header's play duration instead of
    // the packets' span, which the muxer keeps in whole milliseconds. A
    // failed write answers NS_E_FILE_WRITE.
    bool IsOpen() const { return output != nullptr; }
    HRESULT Start(const AVCodecContext& encoder);
    HRESULT Write(AVPacket* packet, AVRational timeBase);
    HRESULT End(std::optional<uint64_t> presentationHns = std::nullopt);

  private:
    CWmWriterFileSink() = default;
    ~CWmWriterFileSink() override = default;

    static int WriteBytes(void* opaque, uint8_t* bytes, int length);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    // Finds the file properties in the header the muxer writes at the start.
    void NoteHeader(const uint8_t* bytes, int length);
    bool StatePlayDuration(uint64_t presentationHns);

    // Released in reverse: the muxer, then its I/O context, then the file.
    platform::FileStream file;
    ffmpeg::IoContext io;
    ffmpeg::OutputFormat output;
    bool started = false;
    int64_t playDurationAt = -1; // file offset of the play duration field
    uint64_t prerollMs = 0;
};
