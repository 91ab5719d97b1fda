#include "ffmpeg/FfmpegMp4Writer.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

int WritePacket(void* opaque, uint8_t* bytes, int length) {
    return static_cast<Mp4ByteSink*>(opaque)->Write(bytes, static_cast<size_t>(length))
               ? length
               : AVERROR(EIO);
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* output = static_cast<Mp4ByteSink*>(opaque);
    whence &= ~AVSEEK_FORCE;
    // libavformat turns every seek into an absolute one before calling here.
    if (whence != SEEK_SET || offset < 0)
        return AVERROR(EINVAL);
    return output->Seek(static_cast<uint64_t>(offset)) ? offset : AVERROR(EIO);
}

// A plain two-byte AAC-LC AudioSpecificConfig leaves open whether SBR is
// present, and FAAD2-based players then assume it is at 24 kHz and below:
// they announce twice the rate and play at double speed. The backward-
// compatible sync extension (type 0x2b7, extension object type 5) with its
// flag clear says there is none, as ffmpeg's own AAC tracks do.
std::vector<uint8_t> WithoutSbr(std::vector<uint8_t> config) {
    constexpr uint8_t kAacLc = 2;
    if (config.size() != 2 || (config[0] >> 3) != kAacLc)
        return config;
    // 11 bits 0x2b7, 5 bits object type 5, sbrPresentFlag 0, then padding.
    config.insert(config.end(), {0x56, 0xE5, 0x00});
    return config;
}

} // namespace

Mp4Writer* DrelvoxCreateMp4Writer(const Mp4TrackSetup* setup, Mp4ByteSink* output) {
    ffmpeg::SettleProcessWide();
    return FfmpegMp4Writer::Create(*setup, *output).release();
}

std::unique_ptr<FfmpegMp4Writer> FfmpegMp4Writer::Create(const Mp4TrackSetup& setup,
                                                         Mp4ByteSink& output) {
    if (setup.sampleRate == 0 || setup.sampleRate > INT32_MAX || setup.channels == 0)
        return nullptr;
    std::unique_ptr<FfmpegMp4Writer> writer(new FfmpegMp4Writer);
    // The first sample's media time is the delay before zero, which the
    // muxer turns into an edit list starting the presentation there.
    writer->position = -static_cast<int64_t>(setup.delay);
    writer->packet.reset(av_packet_alloc());
    if (!writer->packet)
        return nullptr;
    writer->io = ffmpeg::MakeIoContext(&output, nullptr, WritePacket, Seek);
    if (!writer->io)
        return nullptr;
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, "mp4", nullptr) < 0 || !context)
        return nullptr;
    writer->muxer.reset(context);
    context->pb = writer->io.get();

    AVStream* stream = avformat_new_stream(context, nullptr);
    if (!stream)
        return nullptr;
    stream->time_base = AVRational{1, static_cast<int>(setup.sampleRate)};
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_AAC;
    par->sample_rate = static_cast<int>(setup.sampleRate);
    par->frame_size = 1024;
    av_channel_layout_default(&par->ch_layout, setup.channels);
    if (!setup.decoderConfig.empty()) {
        const std::vector<uint8_t> config = WithoutSbr(setup.decoderConfig);
        const size_t length = config.size();
        par->extradata = static_cast<uint8_t*>(av_mallocz(length + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata)
            return nullptr;
        std::memcpy(par->extradata, config.data(), length);
        par->extradata_size = static_cast<int>(length);
    }
    // The MP4 muxer's key for the tool tag; without it the tag names
    // libavformat.
    if (av_dict_set(&context->metadata, "encoding_tool", setup.tool.c_str(), 0) < 0)
        return nullptr;

    for (const auto& [key, value] : setup.tags)
        if (av_dict_set(&context->metadata, key.c_str(), value.c_str(), 0) < 0)
            return nullptr;
    if (!writer->AddCover(setup))
        return nullptr;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "movie_timescale", "90000", 0);
    // AAC profile, level unspecified: what an AAC-LC track announces.
    av_dict_set(&options, "iods_audio_profile", "15", 0);
    const int initialised = avformat_init_output(context, &options);
    av_dict_free(&options);
    if (initialised < 0)
        return nullptr;
    return writer;
}

bool FfmpegMp4Writer::AddCover(const Mp4TrackSetup& setup) {
    const std::string& image = setup.cover;
    // The muxer's covr takes these three; another image is left out.
    AVCodecID codec = AV_CODEC_ID_NONE;
    if (image.starts_with("\x89PNG"))
        codec = AV_CODEC_ID_PNG;
    else if (image.starts_with("\xFF\xD8"))
        codec = AV_CODEC_ID_MJPEG;
    else if (image.starts_with("BM"))
        codec = AV_CODEC_ID_BMP;
    if (codec == AV_CODEC_ID_NONE || image.size() > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return true;
    AVStream* stream = avformat_new_stream(muxer.get(), nullptr);
    if (!stream)
        return false;
    stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
    stream->time_base = AVRational{1, 90000};
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = codec;
    // The muxer wants a video stream's size, though covr does not hold it.
    auto side = [](uint32_t value) { return static_cast<int>(std::clamp<uint32_t>(value, 1, 65535)); };
    stream->codecpar->width = side(setup.coverWidth);
    stream->codecpar->height = side(setup.coverHeight);
    cover = image;
    return true;
}

bool FfmpegMp4Writer::WriteHeader() {
    headerWritten = avformat_write_header(muxer.get(), nullptr) >= 0;
    if (!headerWritten || cover.empty())
        return headerWritten;
    // The muxer keeps the picture's one packet for the movie atom.
    AVPacket* picture = packet.get();
    picture->data = reinterpret_cast<uint8_t*>(cover.data());
    picture->size = static_cast<int>(cover.size());
    picture->stream_index = 1;
    picture->pts = picture->dts = 0;
    picture->flags = AV_PKT_FLAG_KEY;
    headerWritten = av_write_frame(muxer.get(), picture) >= 0;
    av_packet_unref(picture);
    return headerWritten;
}

bool FfmpegMp4Writer::WriteSample(const uint8_t* bytes, size_t size, uint32_t duration) {
    if (!headerWritten)
        return false;
    AVPacket* packet = this->packet.get();
    packet->data = const_cast<uint8_t*>(bytes);
    packet->size = static_cast<int>(size);
    packet->stream_index = 0;
    packet->pts = packet->dts = position;
    packet->duration = duration;
    packet->flags = AV_PKT_FLAG_KEY;
    const bool written = av_write_frame(muxer.get(), packet) >= 0;
    av_packet_unref(packet);
    position += duration;
    return written;
}

bool FfmpegMp4Writer::Close() {
    if (!headerWritten)
        return false;
    headerWritten = false;
    const bool indexed = av_write_trailer(muxer.get()) >= 0;
    avio_flush(io.get());
    return indexed && io->error >= 0;
}
