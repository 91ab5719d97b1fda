#pragma once
// Owners for the libavformat handles the MP4 reader and writer hold, so a
// half-done set-up releases exactly what it made. The demuxer and packet
// owners are the ones the Windows Media stand-in uses (ffmpeg::); these are
// the ones with a custom I/O context, which avio_close must never see.
#include <cstdint>
#include <memory>

#include "platform/FfmpegHandles.h"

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

// A muxer context from avformat_alloc_output_context2.
struct OutputFormatFree {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatFree>;
