#include "engine/LibavHandles.h"

namespace {
// libavformat reads and writes through this much of its own buffering.
constexpr int kAvioBufferBytes = 1 << 16;
} // namespace

void AvioContextFree::operator()(AVIOContext* context) const {
    av_freep(&context->buffer);
    avio_context_free(&context);
}

AvioContextPtr MakeAvioContext(void* opaque, int (*read)(void*, uint8_t*, int),
                               int (*write)(void*, uint8_t*, int),
                               int64_t (*seek)(void*, int64_t, int)) {
    // Every MP4 reader and writer starts here.
    ffmpeg::QuietLog();
    auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBufferBytes));
    if (!buffer)
        return nullptr;
    AVIOContext* context =
        avio_alloc_context(buffer, kAvioBufferBytes, write ? 1 : 0, opaque, read, write, seek);
    if (!context) {
        av_free(buffer);
        return nullptr;
    }
    return AvioContextPtr(context);
}
