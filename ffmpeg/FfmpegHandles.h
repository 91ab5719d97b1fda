#pragma once
// One owner per FFmpeg handle, so a half-built reader or writer never leaks.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/FileStream.h"
#include "platform/ComBase.h"
#include "platform/WideText.h"

namespace ffmpeg {

// Inside a host's process FFmpeg reports through our results, never on the
// host's stderr, where it would print a line for every damaged box or
// packet of a file. Nor may a few hundred bytes of header make it zero
// gigabytes: a WAV chunk size of 0xFFFFFFFE has libavformat allocate and
// clear 1.6 GB before it refuses the file. The cap leaves room for the
// sample tables of a 70-hour M4A. Called before any other FFmpeg call,
// from any thread.
inline void SettleProcessWide() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        constexpr size_t kLargestAllocation = size_t{256} << 20;
        av_max_alloc(kLargestAllocation);
    });
}

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputFormat = std::unique_ptr<AVFormatContext, InputCloser>;

// A custom I/O context and the buffer it was given (which libavformat may
// have replaced by one of its own by the time it is freed).
struct IoContextFree {
    void operator()(AVIOContext* context) const {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};
using IoContext = std::unique_ptr<AVIOContext, IoContextFree>;

// An I/O context's seek on a stdio stream, its size asked for included.
inline int64_t SeekFile(FILE* file, int64_t offset, int whence) {
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return StreamSize(file);
    if (fseeko(file, static_cast<off_t>(offset), whence) != 0)
        return AVERROR(EIO);
    return ftello(file);
}

// An I/O context whose reads, writes and seeks go to the given callbacks;
// a null callback is an operation the context does not offer.
inline IoContext MakeIoContext(void* opaque, int (*read)(void*, uint8_t*, int),
                               int (*write)(void*, uint8_t*, int),
                               int64_t (*seek)(void*, int64_t, int)) {
    // Every MP4 reader and writer starts here.
    SettleProcessWide();
    // libavformat reads and writes through this much of its own buffering.
    constexpr int kBufferBytes = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (!buffer)
        return nullptr;
    AVIOContext* context =
        avio_alloc_context(buffer, kBufferBytes, write ? 1 : 0, opaque, read, write, seek);
    if (!context) {
        av_free(buffer);
        return nullptr;
    }
    return IoContext(context);
}

// A muxer context from avformat_alloc_output_context2. Its I/O context is a
// custom one, held beside it and freed after it.
struct OutputFree {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
using OutputFormat = std::unique_ptr<AVFormatContext, OutputFree>;

struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

struct FifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
using AudioFifo = std::unique_ptr<AVAudioFifo, FifoFree>;

// Unreferences a packet when the scope that filled it ends.
class PacketRef {
  public:
    explicit PacketRef(AVPacket* packet) : packet(packet) {}
    ~PacketRef() { av_packet_unref(packet); }
    PacketRef(const PacketRef&) = delete;
    PacketRef& operator=(const PacketRef&) = delete;

  private:
    AVPacket* packet;
};

// A file name as FFmpeg opens it. FFmpeg opens names with a protocol prefix
// ("http:", "concat:", "pipe:") through that protocol; a file name is only
// ever a local file.
class LocalFile {
  public:
    explicit LocalFile(const WCHAR* name)
        : url("file:" + platform::WideToNarrow(name, platform::Unconvertible::Escape)) {
        av_dict_set(&dictionary, "protocol_whitelist", "file", 0);
    }
    ~LocalFile() { av_dict_free(&dictionary); }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    const char* Url() const { return url.c_str(); }
    AVDictionary** Options() { return &dictionary; }

  private:
    std::string url;
    AVDictionary* dictionary = nullptr;
};

} // namespace ffmpeg
