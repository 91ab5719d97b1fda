/*
 * Opens a stdio file with libavformat to learn its container's name, its first audio stream's
 * codec name, and the metadata of both. The file is read through Read and Seek over a custom I/O
 * context. Every protocol and every nested file open is refused, probing is limited to the listed
 * demuxers, and format detection reads at most 1 MiB.
 */
#include "tags/FfmpegFacts.h"

#include <cerrno>
#include <exception>

#include "decoders/FfmpegDecoder.h"
#include "engine/FileStream.h"
#include "ffmpeg/FfmpegHandles.h"

namespace {

// As much as the FFmpeg decoder reads to name a format.
constexpr int kFormatProbeBytes = 1 << 20;

int Read(void* opaque, uint8_t* buffer, int size) {
    FILE* file = static_cast<FILE*>(opaque);
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), file);
    // Zero bytes means end of file, unless the stream's error flag is set, in which case it is an
    // I/O error.
    if (got == 0)
        return std::ferror(file) ? AVERROR(EIO) : AVERROR_EOF;
    return static_cast<int>(got);
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
    return ffmpeg::SeekFile(static_cast<FILE*>(opaque), offset, whence);
}

// Only the one file: demuxers that would open others get none.
int RefuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

void Take(const AVDictionary* from, std::map<std::string, std::string>& into) {
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry. emplace keeps the first value
    // of a repeated key, so container tags win over the stream's.
    while ((entry = av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX)))
        into.emplace(entry->key, entry->value);
}

} // namespace

DRELVOX_FFMPEG_EXPORT bool DrelvoxReadFfmpegFacts(FILE* file, FfmpegFacts* facts) try {
    const ffmpeg::IoContext io = ffmpeg::MakeIoContext(file, Read, nullptr, Seek);
    AVFormatContext* context = avformat_alloc_context();
    // Whichever of the two was made is freed before returning false.
    if (!io || !context) {
        avformat_free_context(context);
        return false;
    }
    context->pb = io.get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = RefuseOtherFiles;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "", 0);
    // Only demuxers named in this comma-separated list may be probed or opened.
    av_dict_set(&options, "format_whitelist", FallbackDemuxerList().c_str(), 0);
    av_dict_set_int(&options, "formatprobesize", kFormatProbeBytes, 0);
    const int opened = avformat_open_input(&context, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return false; // avformat_open_input freed the context
    // Declared after io, so the demuxer is closed before the I/O context it reads through is
    // freed.
    const ffmpeg::InputFormat demuxer(context);
    facts->container = context->iformat->name;
    Take(context->metadata, facts->metadata);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream& stream = *context->streams[i];
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // An unknown codec leaves facts->codec as the caller set it.
        if (stream.codecpar->codec_id != AV_CODEC_ID_NONE)
            facts->codec = avcodec_get_name(stream.codecpar->codec_id);
        Take(stream.metadata, facts->metadata);
        break;
    }
    return true;
} catch (const std::exception&) {
    // An exception, such as a failed allocation while copying a tag, becomes false.
    return false;
}
