#pragma once
// Owners for the libavformat handles the MP4 reader and writer hold, so a
// half-done set-up releases exactly what it made.
#include <cstdint>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

// A custom I/O context and the buffer it was given (which libavformat may
// have replaced by one of its own by the time it is freed).
struct AvioContextFree {
    void operator()(AVIOContext* context) const;
};
using AvioContextPtr = std::unique_ptr<AVIOContext, AvioContextFree>;

// An I/O context whose reads, writes and seeks go to the given callbacks;
// a null callback is an operation the context does not offer.
AvioContextPtr MakeAvioContext(void* opaque, int (*read)(void*, uint8_t*, int),
                               int (*write)(void*, uint8_t*, int),
                               int64_t (*seek)(void*, int64_t, int));

// A demuxer context opened by avformat_open_input.
struct InputFormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatClose>;

// A muxer context from avformat_alloc_output_context2.
struct OutputFormatFree {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatFree>;

struct AvPacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
