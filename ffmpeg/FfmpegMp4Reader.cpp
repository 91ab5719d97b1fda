#include "ffmpeg/FfmpegMp4Reader.h"

namespace {

int ReadPacket(void* opaque, uint8_t* into, int length) {
    const auto* callbacks = static_cast<const Mp4Callbacks*>(opaque);
    const size_t got = callbacks->read(callbacks->userData, into, static_cast<size_t>(length));
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
    const auto* callbacks = static_cast<const Mp4Callbacks*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return callbacks->size(callbacks->userData);
    // libavformat turns every seek into an absolute one before calling here.
    if (whence != SEEK_SET || offset < 0)
        return AVERROR(EINVAL);
    return callbacks->seek(callbacks->userData, static_cast<uint64_t>(offset)) ? offset
                                                                               : AVERROR(EIO);
}

} // namespace

Mp4Reader* DrelvoxOpenMp4Reader(const Mp4Callbacks* callbacks) {
    ffmpeg::QuietLog();
    return FfmpegMp4Reader::Open(*callbacks).release();
}

std::unique_ptr<FfmpegMp4Reader> FfmpegMp4Reader::Open(const Mp4Callbacks& callbacks) {
    std::unique_ptr<FfmpegMp4Reader> reader(new FfmpegMp4Reader);
    reader->callbacks = callbacks;
    reader->fileSize = callbacks.size(callbacks.userData);
    reader->io = ffmpeg::MakeIoContext(&reader->callbacks, ReadPacket, nullptr, Seek);
    if (!reader->io)
        return nullptr;
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        return nullptr;
    context->pb = reader->io.get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the MP4 demuxer, never a probe: the caller has already told an MP4
    // file by its "ftyp" box, and no other demuxer may open further files.
    const AVInputFormat* mp4 = av_find_input_format("mp4");
    AVDictionary* options = nullptr;
    // The sample table as stored: every sample, in order, whatever an edit
    // list says is presented.
    av_dict_set(&options, "ignore_editlist", "1", 0);
    const int opened = avformat_open_input(&context, nullptr, mp4, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr; // avformat_open_input freed the context
    reader->demuxer.reset(context);
    return reader;
}

AVStream* FfmpegMp4Reader::Track(uint32_t track) const {
    return track < demuxer->nb_streams ? demuxer->streams[track] : nullptr;
}

uint32_t FfmpegMp4Reader::GetTrackCount() const { return demuxer->nb_streams; }

std::vector<uint8_t> FfmpegMp4Reader::GetDecoderConfig(uint32_t track) const {
    const AVStream* stream = Track(track);
    if (!stream || stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
        stream->codecpar->codec_id != AV_CODEC_ID_AAC || stream->codecpar->extradata_size <= 0)
        return {};
    const uint8_t* config = stream->codecpar->extradata;
    return {config, config + stream->codecpar->extradata_size};
}

uint32_t FfmpegMp4Reader::GetSampleCount(uint32_t track) const {
    const AVStream* stream = Track(track);
    return stream ? static_cast<uint32_t>(avformat_index_get_entries_count(stream)) : 0;
}

uint32_t FfmpegMp4Reader::GetSamplesInFile(uint32_t track) const {
    AVStream* stream = Track(track);
    const uint32_t count = GetSampleCount(track);
    // The demuxer mends a chunk map it cannot use (0 samples per chunk, or
    // 2^32 - 1) into one sample per chunk: fewer samples than the table
    // sizes, at places no sample starts. Nothing of such a table is read.
    if (stream && stream->nb_frames > count)
        return 0;
    uint32_t inside = 0;
    while (inside < count && InsideFile(avformat_index_get_entry(stream, static_cast<int>(inside))))
        ++inside;
    return inside;
}

bool FfmpegMp4Reader::InsideFile(const AVIndexEntry* entry) const {
    return entry && entry->pos >= 0 && entry->size > 0 &&
           (fileSize < 0 || entry->pos + entry->size <= fileSize);
}

uint32_t FfmpegMp4Reader::GetTimeScale(uint32_t track) const {
    const AVStream* stream = Track(track);
    if (!stream || stream->time_base.num != 1 || stream->time_base.den <= 0)
        return 0;
    return static_cast<uint32_t>(stream->time_base.den);
}

uint64_t FfmpegMp4Reader::GetTrackDuration(uint32_t track) const {
    const AVStream* stream = Track(track);
    if (!stream || stream->duration == AV_NOPTS_VALUE || stream->duration < 0)
        return 0;
    return static_cast<uint64_t>(stream->duration);
}

bool FfmpegMp4Reader::ReadSample(uint32_t track, uint32_t index,
                                 std::vector<uint8_t>& bytes) const {
    bytes.clear();
    AVStream* stream = Track(track);
    if (!stream || index >= GetSampleCount(track))
        return false;
    const AVIndexEntry* entry = avformat_index_get_entry(stream, static_cast<int>(index));
    if (!InsideFile(entry))
        return false;
    if (!callbacks.seek(callbacks.userData, static_cast<uint64_t>(entry->pos)))
        return false;
    bytes.resize(static_cast<size_t>(entry->size));
    if (callbacks.read(callbacks.userData, bytes.data(), bytes.size()) != bytes.size()) {
        bytes.clear();
        return false;
    }
    return true;
}
