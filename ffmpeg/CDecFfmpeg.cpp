#include "ffmpeg/CDecFfmpeg.h"

#include "decoders/FfmpegDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

// Packets read per step at most, so that a file of other streams (a video
// with a short sound track) still takes bounded steps.
constexpr int kPacketsPerStep = 64;

// How much the demuxer reads to name the format, and then to find the
// streams' parameters; and how far into an input its first sound may lie.
// Junk of any size is refused after these.
constexpr int kFormatProbeBytes = 1 << 20;
constexpr int kStreamProbeBytes = 5'000'000;
constexpr int64_t kFirstSoundWithinBytes = int64_t{16} << 20;
// The most a stream that decodes to nothing may state it lasts: an encoder
// that was given no sound still ends on a position of up to a packet.
constexpr int64_t kMostMsOfNoSound = 20;

// Demuxers that name further files (playlists, concatenations, references
// in a container) get none: this decoder reads the one file it was given.
int RefuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// The width a sample of `format` is worth in PCM: lossy codecs give float
// samples of no particular width, and 16 bits is what their output is
// usually written at.
uint16_t PcmWidth(const AVCodecParameters& parameters, AVSampleFormat format) {
    const int raw = parameters.bits_per_raw_sample;
    if (raw >= 8 && raw <= 32 && raw % 8 == 0)
        return static_cast<uint16_t>(raw);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters.codec_id);
    const bool lossless = descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS);
    const int bytes = av_get_bytes_per_sample(format);
    if (!lossless || bytes <= 0)
        return 16;
    return static_cast<uint16_t>(std::min(bytes, 4) * 8);
}

// A lossless codec of float samples (pcm_f32le, pcm_f64le in a WAV the own
// reader leaves to FFmpeg) states float at its width, so that an output
// that writes float keeps it; a lossy codec's floats are of no width.
bool StatesFloat(const AVCodecParameters& parameters, AVSampleFormat format) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters.codec_id);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    return descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
           (packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL);
}

// The frame's samples of each channel, made floats by toFloat, into planes.
template <class Sample, class ToFloat>
void ToPlanes(const AVFrame& decoded, bool planar, int channels, float* const* planes, int32_t n,
              ToFloat toFloat) {
    for (int channel = 0; channel < channels; ++channel) {
        const auto* data =
            reinterpret_cast<const Sample*>(decoded.extended_data[planar ? channel : 0]);
        const size_t stride = planar ? 1 : static_cast<size_t>(channels);
        const size_t first = planar ? 0 : static_cast<size_t>(channel);
        float* into = planes[channel];
        for (int32_t i = 0; i < n; ++i)
            into[i] = toFloat(data[first + static_cast<size_t>(i) * stride]);
    }
}

// An input whose header names streams, none of them sound (an image, a
// video alone), is refused before the stream probe decodes them: image
// decoders take their time, and some print on stderr whatever the log level.
// Containers that name no stream in their header are probed as before.
bool MayHoldSound(const AVFormatContext& context) {
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVMediaType type = context.streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_UNKNOWN)
            return true;
    }
    return context.nb_streams == 0;
}

// An Ogg Opus stream's granule positions count the pre-skip, which the
// decoder drops: the stream's length as heard leaves it out.
int64_t PreSkip(const AVFormatContext& context, const AVStream& stream) {
    const AVCodecParameters& codec = *stream.codecpar;
    if (codec.codec_id != AV_CODEC_ID_OPUS || codec.initial_padding <= 0 ||
        std::strcmp(context.iformat->name, "ogg") != 0)
        return 0;
    return av_rescale_q(codec.initial_padding, AVRational{1, 48000}, stream.time_base);
}

} // namespace

bool CDecFfmpeg::Open() {
    return OpenOnce([this] { return OpenStream(); });
}

int CDecFfmpeg::ReadPacket(void* opaque, uint8_t* into, int length) {
    auto* self = static_cast<CDecFfmpeg*>(opaque);
    if (Interrupted(opaque))
        return AVERROR_EXIT;
    FILE* file = self->file.get();
    const off_t at = ftello(file);
    const size_t got = std::fread(into, 1, static_cast<size_t>(length), file);
    if (got > 0) {
        if (at >= 0)
            self->hidden.Apply(static_cast<uint64_t>(at), into, got);
        return static_cast<int>(got);
    }
    return std::ferror(file) ? AVERROR(EIO) : AVERROR_EOF;
}

int64_t CDecFfmpeg::Seek(void* opaque, int64_t offset, int whence) {
    return ffmpeg::SeekFile(static_cast<CDecFfmpeg*>(opaque)->file.get(), offset, whence);
}

int CDecFfmpeg::Interrupted(void* opaque) {
    const auto* self = static_cast<const CDecFfmpeg*>(opaque);
    return self->opening && self->OpeningStopped() ? 1 : 0;
}

ResultCode CDecFfmpeg::OpenStream() {
    opening = true;
    const ResultCode result = OpenDemuxerAndCodec();
    opening = false;
    return result;
}

ResultCode CDecFfmpeg::OpenDemuxerAndCodec() {
    hidden = HiddenComments::Find(file.get());
    if (fseeko(file.get(), 0, SEEK_SET) != 0)
        return ResultCode::InvalidHeader;
    io = ffmpeg::MakeIoContext(this, ReadPacket, nullptr, Seek);
    AVFormatContext* context = avformat_alloc_context();
    if (!io || !context) {
        avformat_free_context(context);
        return ResultCode::InvalidHeader;
    }
    context->pb = io.get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = RefuseOtherFiles;
    context->interrupt_callback = AVIOInterruptCB{Interrupted, this};
    // Demuxers that open their parts as inputs of their own (concat) do so
    // through the protocols, of which an empty list allows none.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "", 0);
    av_dict_set(&options, "format_whitelist", FallbackDemuxerList().c_str(), 0);
    av_dict_set_int(&options, "formatprobesize", kFormatProbeBytes, 0);
    av_dict_set_int(&options, "probesize", kStreamProbeBytes, 0);
    const int opened = avformat_open_input(&context, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return ResultCode::InvalidHeader; // avformat_open_input freed the context
    demuxer.reset(context);
    if (!MayHoldSound(*context))
        return ResultCode::InvalidHeader;
    if (avformat_find_stream_info(context, nullptr) < 0)
        return ResultCode::InvalidHeader;
    for (unsigned i = 0; i < context->nb_streams && streamIndex < 0; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            streamIndex = static_cast<int>(i);
    if (streamIndex < 0)
        return ResultCode::InvalidHeader;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex)
            context->streams[i]->discard = AVDISCARD_ALL;

    const AVStream* stream = context->streams[streamIndex];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return ResultCode::InvalidHeader;
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return ResultCode::InvalidHeader;
    codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return ResultCode::InvalidHeader;
    const int channels = codec->ch_layout.nb_channels;
    if (channels < 1 || channels > UINT16_MAX || codec->sample_rate <= 0)
        return ResultCode::InvalidHeader;
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!frame || !packet)
        return ResultCode::InvalidHeader;

    format = PcmFormat(static_cast<uint32_t>(codec->sample_rate), static_cast<uint16_t>(channels),
                       PcmWidth(*stream->codecpar, codec->sample_fmt));
    if (StatesFloat(*stream->codecpar, codec->sample_fmt)) {
        format = PcmFormat(format.nSamplesPerSec, format.nChannels,
                           static_cast<uint16_t>(av_get_bytes_per_sample(codec->sample_fmt) * 8));
        format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    }
    pending.SetChannels(std::min(channels, kMaxChannels));
    // FFmpeg's native channel bits are WAVE_FORMAT_EXTENSIBLE's speakers.
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && codec->ch_layout.u.mask <= 0x3FFFFu)
        channelMask = static_cast<uint32_t>(codec->ch_layout.u.mask);
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        durationMs =
            av_rescale_q(std::max<int64_t>(stream->duration - PreSkip(*context, *stream), 0),
                         stream->time_base, AVRational{1, 1000});
    else if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        durationMs = av_rescale(context->duration, 1000, AV_TIME_BASE);
    // A stream with no frame that decodes is refused now, rather than a
    // conversion that ends well with no sound; one read whole to its end
    // without a fault, whose container states no more than a packet's
    // length of sound (the encoder's last position), holds none: our own
    // output of a selection that held none. A sample table whose sound
    // never comes is damaged. More channels than a chain carries are the
    // control's to refuse, and are never decoded.
    if (channels <= kMaxChannels) {
        while (pending.Empty() && !ended && avio_tell(io.get()) <= kFirstSoundWithinBytes &&
               !OpeningStopped())
            DecodeMore();
        const bool statesNoSound = durationMs <= kMostMsOfNoSound;
        if (pending.Empty() && !(ended && readToEnd && !codecRefused && statesNoSound))
            return ResultCode::InvalidHeader;
        if (pending.Empty())
            durationMs = 0;
    }
    return ResultCode::Success;
}

void CDecFfmpeg::Step() {
    // The control refuses more channels than a chain carries; a chain that
    // runs such a decoder anyway gets nothing rather than some of them.
    if (format.nChannels > kMaxChannels)
        ended = true;
    if (pending.Empty() && !ended)
        DecodeMore();
    if (!pending.Empty()) {
        pending.Drain(out);
        return;
    }
    if (ended)
        steps::FinishProducer(*this);
}

void CDecFfmpeg::DecodeMore() {
    for (int tries = 0; tries < kPacketsPerStep; ++tries) {
        const int received = avcodec_receive_frame(codec.get(), frame.get());
        if (received == 0) {
            Keep(*frame);
            av_frame_unref(frame.get());
            return;
        }
        if (received == AVERROR_EOF || draining) {
            ended = true;
            return;
        }
        if (received != AVERROR(EAGAIN)) {
            codecRefused = true;
            continue; // a frame the codec could not decode: on to the next
        }
        const int read = av_read_frame(demuxer.get(), packet.get());
        if (read < 0) {
            // The end, or a read that keeps failing: give the codec its end.
            readToEnd = read == AVERROR_EOF && !std::ferror(file.get());
            if (read == AVERROR_EOF || std::ferror(file.get()) ||
                ++readErrorsInARow > kMaxReadErrorsInARow) {
                draining = true;
                avcodec_send_packet(codec.get(), nullptr);
            }
            continue;
        }
        readErrorsInARow = 0;
        const ffmpeg::PacketRef held(packet.get());
        if (packet->stream_index == streamIndex &&
            avcodec_send_packet(codec.get(), packet.get()) < 0)
            codecRefused = true; // a damaged packet is skipped
    }
}

void CDecFfmpeg::Keep(const AVFrame& decoded) {
    const int frames = decoded.nb_samples;
    const int channels = format.nChannels;
    if (frames <= 0 || decoded.ch_layout.nb_channels != channels || channels > kMaxChannels)
        return;
    const auto sampleFormat = static_cast<AVSampleFormat>(decoded.format);
    const bool planar = av_sample_fmt_is_planar(sampleFormat);
    pending.AppendPlanar(frames, [&](float* const* planes, int32_t n) {
        switch (av_get_packed_sample_fmt(sampleFormat)) {
        case AV_SAMPLE_FMT_U8:
            ToPlanes<uint8_t>(decoded, planar, channels, planes, n, Pcm8ToFloat);
            break;
        case AV_SAMPLE_FMT_S16:
            ToPlanes<int16_t>(decoded, planar, channels, planes, n, Pcm16ToFloat);
            break;
        case AV_SAMPLE_FMT_S32:
            ToPlanes<int32_t>(decoded, planar, channels, planes, n, Pcm32ToFloat);
            break;
        case AV_SAMPLE_FMT_S64:
            ToPlanes<int64_t>(decoded, planar, channels, planes, n, [](int64_t v) {
                return static_cast<float>(static_cast<double>(v) * 0x1p-63);
            });
            break;
        case AV_SAMPLE_FMT_FLT:
            ToPlanes<float>(decoded, planar, channels, planes, n, [](float v) { return v; });
            break;
        case AV_SAMPLE_FMT_DBL:
            ToPlanes<double>(decoded, planar, channels, planes, n,
                             [](double v) { return static_cast<float>(v); });
            break;
        default:
            for (int channel = 0; channel < channels; ++channel)
                std::fill_n(planes[channel], n, 0.0f);
            break;
        }
    });
    framesMade += frames;
}

int CDecFfmpeg::GetProgress() {
    const double total = static_cast<double>(durationMs) * format.nSamplesPerSec / 1000.0;
    if (total <= 0)
        return 0;
    const double percent = static_cast<double>(framesMade) / total * 100.0;
    return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

int CDecFfmpeg::GetDuration() {
    if (!EnsureOpened())
        return 0;
    return DurationMsToInt(static_cast<double>(durationMs));
}

CDecoder* DrelvoxCreateFfmpegDecoder(const char* inputName) {
    ffmpeg::SettleProcessWide();
    return new (std::nothrow) CDecFfmpeg(inputName);
}

std::string CDecFfmpeg::Describe() const {
    return std::string("FFmpeg (") + (codec ? avcodec_get_name(codec->codec_id) : "no codec") + ")";
}
