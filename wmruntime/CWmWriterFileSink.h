#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ffmpeg/FfmpegHandles.h"
#include "platform/ComObject.h"
#include "platform/FileAccess.h"
#include "platform/WindowsMedia.h"
#include "wmruntime/AsfHeaderAttributes.h"

// Writes the writer's packets into an ASF file through FFmpeg's muxer, over
// a file stream of our own (so its writes fail as every codec's do). The
// muxer's header (which it writes at the start and again over itself at
// the end) is kept in memory and written with the writer's attributes in;
// everything after it lies that much further on in the file.
class CWmWriterFileSink final : public ComObject<IWMWriterFileSink> {
  public:
    static CWmWriterFileSink* Create();

    HRESULT Open(const WCHAR* fileName) override;

    // The writer's side. Start writes the header for the encoder's stream
    // and the attributes, Write one packet (in the encoder's time base), End
    // the index and the final header and closes the file; given the
    // presentation's length (in 100-ns units), End states it as the
    // header's play duration instead of the packets' span, which the muxer
    // keeps in whole milliseconds. A failed write answers NS_E_FILE_WRITE.
    bool IsOpen() const { return output != nullptr; }
    HRESULT Start(const AVCodecContext& encoder, std::vector<AsfAttribute> attributes);
    HRESULT Write(AVPacket* packet, AVRational timeBase);
    HRESULT End(std::optional<uint64_t> presentationHns = std::nullopt);

  private:
    CWmWriterFileSink() = default;
    ~CWmWriterFileSink() override = default;

    static int WriteBytes(void* opaque, uint8_t* bytes, int length);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    bool PutInFile(const uint8_t* bytes, size_t length, int64_t at);
    // Writes the muxer's header as it stands, with the attributes, at the
    // start of the file.
    bool WriteHeader(std::optional<uint64_t> presentationHns);

    // Released in reverse: the muxer, then its I/O context, then the file.
    platform::FileStream file;
    ffmpeg::IoContext io;
    ffmpeg::OutputFormat output;
    bool started = false;
    std::vector<AsfAttribute> attributes;
    // The muxer's bytes before `headerEnd`: its header object and the data
    // object's start. Until its first header is whole, all it writes.
    std::string header;
    int64_t headerEnd = INT64_MAX;
    int64_t position = 0;     // where the muxer writes next, in its own bytes
    int64_t filePosition = 0; // the stream's; negative after a failure
    int64_t grown = 0;        // what the attributes add to the header
};
