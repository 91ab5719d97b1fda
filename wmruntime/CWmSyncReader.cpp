/*
 * Opens an ASF file through FFmpeg, picks the first audio stream and decodes it packet by packet,
 * converting each decoded frame to interleaved 16-bit PCM through a resampler that is rebuilt
 * whenever the decoded format changes. Open must come first: it sets the input, frame, packet,
 * decoder and output format that the other methods read, and Close returns every field to its
 * starting state so Open can run again. Sample times are counted from the frames handed out, not
 * from packet timestamps. Durations come from the demuxer, with the header's own value kept where
 * the two agree to the millisecond.
 */
#include "wmruntime/CWmSyncReader.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>
#include <string>

#include "platform/CNssBuffer.h"
#include "wmruntime/CWmMediaProps.h"

namespace {

constexpr QWORD kUnitsPerSecond = 10000000; // 100-ns units

} // namespace

CWmSyncReader* CWmSyncReader::Create() { return new (std::nothrow) CWmSyncReader(); }

HRESULT CWmSyncReader::Open(const WCHAR* fileName) {
    if (!fileName)
        return E_POINTER;
    // A second Open needs a Close first.
    if (input)
        return E_UNEXPECTED;
    ffmpeg::LocalFile file(fileName);
    AVFormatContext* opened = nullptr;
    // Only ASF: anything else is not a file this runtime reads.
    if (avformat_open_input(&opened, file.Url(), av_find_input_format("asf"), file.Options()) < 0)
        return NS_E_FILE_OPEN_FAILED;
    input.reset(opened);
    // Read while the input still sits where the demuxer's header reading stopped; it puts the
    // position back before returning.
    const int64_t statedHns = StatedDurationHns();
    // Fills in what the header leaves open, the duration among it; a file
    // it cannot fully probe still plays.
    avformat_find_stream_info(input.get(), nullptr);
    constexpr int64_t kUnitsPerTick = kUnitsPerSecond / AV_TIME_BASE;
    // AV_TIME_BASE ticks are microseconds, so each is 10 units: 3,500,000 ticks become 35,000,000,
    // and a duration too large for that saturates at INT64_MAX.
    if (input->duration != AV_NOPTS_VALUE && input->duration >= 0)
        durationHns = input->duration > INT64_MAX / kUnitsPerTick ? INT64_MAX
                                                                  : input->duration * kUnitsPerTick;
    // The demuxer keeps the header's duration in whole milliseconds, or
    // estimates one where it distrusts the header (a file of another size
    // than it states): the header's own units stand only where they agree.
    constexpr int64_t kUnitsPerMs = kUnitsPerSecond / 1000;
    // Example: stated 12,345,678 and demuxer 12,340,000 are both 1234 ms, so exactHns keeps
    // 12,345,678; if either is negative, exactHns stays -1.
    if (statedHns >= 0 && durationHns >= 0 && statedHns / kUnitsPerMs == durationHns / kUnitsPerMs)
        exactHns = statedHns;

    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!frame || !packet) {
        // Close also drops the input just opened, leaving the reader closed and ready for another
        // Open.
        Close();
        return E_OUTOFMEMORY;
    }
    // A file without a usable audio stream still opens; it then lists no output format and
    // GetNextSample answers E_UNEXPECTED.
    OpenDecoder();
    return S_OK;
}

int64_t CWmSyncReader::StatedDurationHns() {
    static constexpr uint8_t kFileProperties[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    AVIOContext* pb = input->pb;
    const int64_t resume = pb ? avio_tell(pb) : -1;
    if (resume < 0)
        return -1;
    // The header object (id, size, object count, two reserved bytes), then
    // its objects, each an id and a size; the file properties come first in
    // every file we know, so a few kilobytes hold them.
    constexpr int kHeaderStart = 30;
    constexpr int kLook = 4096;
    uint8_t bytes[kLook];
    int64_t stated = -1;
    // If the seek to the start fails, stated stays -1, but the position is still restored.
    if (avio_seek(pb, 0, SEEK_SET) == 0) {
        const int have = avio_read(pb, bytes, kLook);
        const auto le64 = [&](int at) {
            uint64_t value = 0;
            for (int i = 7; i >= 0; --i)
                value = value << 8 | bytes[at + i];
            return value;
        };
        // Each step needs the 16-byte id and the 8-byte size within the bytes read; a short or
        // failed read ends the walk.
        for (int at = kHeaderStart; at + 24 <= have;) {
            const uint64_t size = le64(at + 16);
            if (std::equal(std::begin(kFileProperties), std::end(kFileProperties), bytes + at)) {
                constexpr int kPlayDuration = 64, kPreroll = 80, kFlags = 88;
                if (at + kFlags + 4 > have || (bytes[at + kFlags] & 1) != 0) // broadcast: no length
                    break;
                const uint64_t play = le64(at + kPlayDuration);
                // The preroll is in milliseconds: play 100,000,000 with preroll 3000 gives
                // 100,000,000 - 30,000,000 = 70,000,000, seven seconds.
                const uint64_t preroll = le64(at + kPreroll) * (kUnitsPerSecond / 1000);
                if (play >= preroll && play - preroll <= INT64_MAX)
                    stated = static_cast<int64_t>(play - preroll);
                break;
            }
            // A size below the 24 bytes of id and size, or one running past the bytes read, stops
            // the walk.
            if (size < 24 || size > static_cast<uint64_t>(have - at))
                break;
            at += static_cast<int>(size);
        }
    }
    // The demuxer reads on from where its header ended.
    if (avio_seek(pb, resume, SEEK_SET) != resume)
        return -1;
    return stated;
}

void CWmSyncReader::OpenDecoder() {
    // The first audio stream wins; its index plus one is the stream number callers use.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audioStream = static_cast<int>(i);
            break;
        }
    }
    if (audioStream < 0)
        return;
    const AVCodecParameters* parameters = input->streams[audioStream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return;
    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        // Any failure leaves decoder null, which the other methods read as no output.
        decoder.reset();
        return;
    }
    const int channels = decoder->ch_layout.nb_channels;
    const int rate = decoder->sample_rate;
    // The block align of 16-bit PCM must fit its 16-bit field.
    if (channels < 1 || channels > 255 || rate < 1) {
        decoder.reset();
        return;
    }
    pcm = PcmFormat(static_cast<uint32_t>(rate), static_cast<uint16_t>(channels), 16);
}

HRESULT CWmSyncReader::Close() {
    // Every field goes back to its starting value; closing a reader that is not open also
    // succeeds.
    resampler.reset();
    decoder.reset();
    packet.reset();
    frame.reset();
    input.reset();
    audioStream = -1;
    pcm = {};
    durationHns = exactHns = -1;
    framesDelivered = 0;
    draining = ended = false;
    resamplerFormat = -1;
    return S_OK;
}

HRESULT CWmSyncReader::SetReadStreamSamples(WORD streamNumber, BOOL compressed) {
    if (!input)
        return E_UNEXPECTED;
    // Numbers count from 1 over all of the file's streams, audio or not.
    if (streamNumber < 1 || streamNumber > input->nb_streams)
        return E_INVALIDARG;
    // Compressed delivery is not offered: every caller wants PCM.
    return compressed ? E_NOTIMPL : S_OK;
}

HRESULT CWmSyncReader::GetOutputFormatCount(DWORD output, DWORD* count) {
    if (!count)
        return E_POINTER;
    if (!input)
        return E_UNEXPECTED;
    // An audio stream whose decoder could not open lists no format.
    if (output != 0 || audioStream < 0)
        return E_INVALIDARG;
    *count = decoder ? 1 : 0;
    return S_OK;
}

HRESULT CWmSyncReader::GetOutputFormat(DWORD output, DWORD index, IWMOutputMediaProps** props) {
    if (!props)
        return E_POINTER;
    *props = nullptr;
    if (!input)
        return E_UNEXPECTED;
    if (output != 0 || !decoder || index != 0)
        return E_INVALIDARG;
    return HandNew(CWmMediaProps::Create(WMMEDIASUBTYPE_PCM, pcm), props);
}

HRESULT CWmSyncReader::GetNextSample(WORD streamNumber, INSSBuffer** sample, QWORD* sampleTime,
                                     QWORD* duration, DWORD* flags, DWORD* output,
                                     WORD* streamNumberOut) {
    if (!sample || !sampleTime || !duration)
        return E_POINTER;
    *sample = nullptr;
    if (!input || !decoder)
        return E_UNEXPECTED;
    // 0 means any stream; otherwise only the audio stream's number, its index plus one, is
    // accepted.
    if (streamNumber != 0 && streamNumber != audioStream + 1)
        return E_INVALIDARG;
    // Once the end is reached it stays reached until Close.
    if (ended)
        return NS_E_NO_MORE_SAMPLES;
    // Each round either returns or consumes one packet of the file, so the
    // loop ends with the file.
    for (;;) {
        // Frames are taken before reading, as one packet may decode to several frames.
        const int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) {
            if (flags)
                *flags = 0;
            if (output)
                *output = 0;
            if (streamNumberOut)
                *streamNumberOut = static_cast<WORD>(audioStream + 1);
            const HRESULT made = MakeSample(sample, sampleTime, duration);
            // The frame is emptied for the next round whether or not the sample was made.
            av_frame_unref(frame.get());
            return made;
        }
        // After the flush packet, anything but a frame means the decoder is empty.
        if (received == AVERROR_EOF || draining) {
            ended = true;
            return NS_E_NO_MORE_SAMPLES;
        }
        if (received != AVERROR(EAGAIN))
            return NS_E_INVALID_DATA;

        const int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF || (read < 0 && input->pb && avio_feof(input->pb))) {
            // A truncated file ends here too: what was whole still plays.
            draining = true;
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        if (read < 0)
            return NS_E_INVALID_DATA;
        ffmpeg::PacketRef unref(packet.get());
        // Packets of other streams are skipped without reaching the decoder.
        if (packet->stream_index != audioStream)
            continue;
        // A packet the decoder refuses is dropped; the next call reads on.
        if (avcodec_send_packet(decoder.get(), packet.get()) < 0)
            return NS_E_INVALID_DATA;
    }
}

bool CWmSyncReader::PrepareResampler(const AVFrame& decoded) {
    const int channels = decoded.ch_layout.nb_channels;
    // The resampler is kept while frames keep the format, rate and channel count it was built for.
    if (resampler && decoded.format == resamplerFormat && decoded.sample_rate == resamplerRate &&
        channels == resamplerChannels)
        return true;
    resampler.reset();
    // A frame without channels or rate leaves no resampler, so the next frame tries again.
    if (channels < 1 || decoded.sample_rate < 1)
        return false;
    AVChannelLayout in{};
    AVChannelLayout out{};
    // Output is always interleaved signed 16-bit at the rate and channel count of pcm; both
    // layouts are the defaults for their channel counts.
    av_channel_layout_default(&in, channels);
    av_channel_layout_default(&out, pcm.nChannels);
    SwrContext* made = nullptr;
    // A stream that changes its layout midway still comes out in the format
    // announced at the start.
    const int result = swr_alloc_set_opts2(
        &made, &out, AV_SAMPLE_FMT_S16, static_cast<int>(pcm.nSamplesPerSec), &in,
        static_cast<AVSampleFormat>(decoded.format), decoded.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    resampler.reset(made);
    if (result < 0 || !resampler || swr_init(resampler.get()) < 0) {
        resampler.reset();
        return false;
    }
    resamplerFormat = decoded.format;
    resamplerRate = decoded.sample_rate;
    resamplerChannels = channels;
    return true;
}

HRESULT CWmSyncReader::MakeSample(INSSBuffer** sample, QWORD* sampleTime, QWORD* duration) {
    if (!PrepareResampler(*frame))
        return NS_E_INVALID_DATA;
    // Room for the converted frames, including any the resampler still holds; their bytes must fit
    // a DWORD.
    const int capacity = swr_get_out_samples(resampler.get(), frame->nb_samples);
    if (capacity < 0 ||
        static_cast<uint64_t>(capacity) * pcm.nBlockAlign > std::numeric_limits<DWORD>::max())
        return NS_E_INVALID_DATA;
    CNssBuffer* made = CNssBuffer::Create(static_cast<DWORD>(capacity) * pcm.nBlockAlign);
    if (!made)
        return E_OUTOFMEMORY;
    uint8_t* planes[1] = {made->Bytes()};
    const int frames =
        swr_convert(resampler.get(), planes, capacity,
                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (frames < 0) {
        made->Release();
        return NS_E_INVALID_DATA;
    }
    // A frame the resampler keeps back entirely yields an empty sample with zero duration.
    made->SetLength(static_cast<DWORD>(frames) * pcm.nBlockAlign);
    *sampleTime = framesDelivered * kUnitsPerSecond / pcm.nSamplesPerSec;
    // Times come from running frame totals, so rounding never accumulates: at 44100 Hz, two
    // 1024-frame samples start at 0 and 232,199 and last 232,199 and 232,200.
    framesDelivered += static_cast<uint64_t>(frames);
    *duration = framesDelivered * kUnitsPerSecond / pcm.nSamplesPerSec - *sampleTime;
    *sample = made;
    return S_OK;
}

HRESULT CWmSyncReader::GetAttributeByName(WORD* /*streamNumber*/, const WCHAR* name,
                                          WMT_ATTR_DATATYPE* type, BYTE* value, WORD* length) {
    if (!name || !type || !length)
        return E_POINTER;
    const std::u16string_view asked(name);
    // Only these two names are known; a value still negative means the file did not give it.
    const int64_t hns = asked == g_wszWMDuration      ? durationHns
                        : asked == g_wszExactDuration ? exactHns
                                                      : -1;
    if (!input || hns < 0)
        return E_INVALIDARG; // no such attribute
    *type = WMT_TYPE_QWORD;
    const WORD have = *length;
    *length = sizeof(QWORD);
    // A null value asks only for the size: length comes back as 8.
    if (!value)
        return S_OK;
    // A buffer too small is refused, with length already telling the size needed.
    if (have < sizeof(QWORD))
        return E_INVALIDARG;
    // Written least significant byte first.
    for (size_t i = 0; i < sizeof(QWORD); ++i)
        value[i] = static_cast<BYTE>(static_cast<QWORD>(hns) >> (8 * i));
    return S_OK;
}

HRESULT CWmSyncReader::SetAttribute(WORD /*streamNumber*/, const WCHAR* /*name*/,
                                    WMT_ATTR_DATATYPE /*type*/, const BYTE* /*value*/,
                                    WORD /*length*/) {
    return E_NOTIMPL;
}
