/*
 * Encodes 16-bit PCM to WMA version 2 with FFmpeg and hands each packet to this runtime's file
 * sink. The calls run in order: SetProfile opens the encoder from the profile's one stream,
 * AddSink takes the sink, BeginWriting starts the file, any preprocessing passes follow, then
 * WriteSample and finally EndWriting. Input is converted to planar float and queued in an audio
 * FIFO, from which only whole encoder frames leave until EndWriting pads and flushes. The first
 * failed sink write is kept in writeFailure and stops further encoding.
 */
#include "wmruntime/CWmWriter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "platform/CNssBuffer.h"
#include "wmruntime/CWmProfile.h"
#include "wmruntime/WmaCodecFormats.h"

CWmWriter* CWmWriter::Create() { return new (std::nothrow) CWmWriter(); }

HRESULT CWmWriter::SetProfile(IWMProfile* profile) {
    if (!profile)
        return E_POINTER;
    // The profile is fixed once the encoder exists.
    if (writing || encoder)
        return E_UNEXPECTED;
    const auto* ours = dynamic_cast<const CWmProfile*>(profile);
    if (!ours || ours->Streams().size() != 1)
        return E_INVALIDARG;
    const WmStreamSettings& settings = ours->Streams()[0];
    const WAVEFORMATEX& wave = settings.wave;
    if (wave.wFormatTag != WAVE_FORMAT_WMAUDIO2 || wave.wBitsPerSample != 16 ||
        wave.nChannels < 1 || wave.nChannels > 2)
        return E_INVALIDARG;

    // The encoder opens here, so a profile it cannot encode is refused
    // before any file is written.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!codec)
        return E_FAIL;
    ffmpeg::Codec made(avcodec_alloc_context3(codec));
    if (!made)
        return E_OUTOFMEMORY;
    made->sample_fmt = AV_SAMPLE_FMT_FLTP;
    made->sample_rate = static_cast<int>(wave.nSamplesPerSec);
    av_channel_layout_default(&made->ch_layout, wave.nChannels);
    // The bitrate comes from the wave's byte rate, not from the configuration's bitrate field:
    // 16000 bytes per second gives 128000.
    made->bit_rate = int64_t{wave.nAvgBytesPerSec} * 8;
    // A time base of one sample, so frame pts count samples.
    made->time_base = AVRational{1, made->sample_rate};
    if (avcodec_open2(made.get(), codec, nullptr) < 0 || made->frame_size < 1)
        return E_INVALIDARG;

    ffmpeg::AudioFifo madeQueue(
        av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, wave.nChannels, made->frame_size * 2));
    ffmpeg::Frame madeFrame(av_frame_alloc());
    ffmpeg::Packet madePacket(av_packet_alloc());
    if (!madeQueue || !madeFrame || !madePacket)
        return E_OUTOFMEMORY;
    madeFrame->format = AV_SAMPLE_FMT_FLTP;
    madeFrame->sample_rate = made->sample_rate;
    madeFrame->nb_samples = made->frame_size;
    if (av_channel_layout_copy(&madeFrame->ch_layout, &made->ch_layout) < 0 ||
        av_frame_get_buffer(madeFrame.get(), 0) < 0)
        return E_OUTOFMEMORY;

    // Members change only once every step has succeeded, so a refused profile leaves the writer as
    // it was.
    stream = settings;
    encoder = std::move(made);
    queue = std::move(madeQueue);
    frame = std::move(madeFrame);
    packet = std::move(madePacket);
    return S_OK;
}

HRESULT CWmWriter::AddSink(IWMWriterSink* added) {
    if (!added)
        return E_POINTER;
    // One file per writer.
    if (sinkHolder || writing)
        return E_UNEXPECTED;
    ComPtr<IWMWriterFileSink> fileSink;
    if (Failed(
            added->QueryInterface(IID_IWMWriterFileSink, reinterpret_cast<void**>(fileSink.put()))))
        return E_INVALIDARG;
    // Only this runtime's file sink is accepted; sink is a plain pointer kept alive by the
    // reference in sinkHolder.
    auto* ours = dynamic_cast<CWmWriterFileSink*>(fileSink.get());
    if (!ours)
        return E_INVALIDARG;
    sink = ours;
    sinkHolder = std::move(fileSink);
    return S_OK;
}

HRESULT CWmWriter::RemoveSink(IWMWriterSink* removed) {
    if (!removed)
        return E_POINTER;
    if (writing)
        return E_UNEXPECTED;
    ComPtr<IWMWriterFileSink> fileSink;
    removed->QueryInterface(IID_IWMWriterFileSink, reinterpret_cast<void**>(fileSink.put()));
    // A failed query leaves fileSink null, which never matches the held sink.
    if (!sinkHolder || fileSink.get() != sinkHolder.get())
        return E_INVALIDARG;
    sink = nullptr;
    sinkHolder.reset();
    return S_OK;
}

HRESULT CWmWriter::SetInputSetting(DWORD input, const WCHAR* name, WMT_ATTR_DATATYPE type,
                                   const BYTE* value, WORD length) {
    if (!name || !value)
        return E_POINTER;
    if (input != 0 || std::u16string_view(name) != g_wszExactLength || type != WMT_TYPE_BOOL ||
        length != sizeof(BOOL))
        return E_INVALIDARG;
    if (writing)
        return E_UNEXPECTED;
    BOOL on;
    // Copied byte by byte, as value need not be aligned.
    std::memcpy(&on, value, sizeof on);
    exactLength = on != 0;
    return S_OK;
}

HRESULT CWmWriter::GetAttributeByName(WORD* /*streamNumber*/, const WCHAR* /*name*/,
                                      WMT_ATTR_DATATYPE* /*type*/, BYTE* /*value*/,
                                      WORD* /*length*/) {
    return E_NOTIMPL;
}

HRESULT CWmWriter::SetAttribute(WORD streamNumber, const WCHAR* name, WMT_ATTR_DATATYPE type,
                                const BYTE* value, WORD length) {
    if (!name || (!value && length != 0))
        return E_POINTER;
    // The header is written as writing begins.
    if (writing)
        return E_UNEXPECTED;
    std::optional<AsfAttribute> made = AsfAttributeOf(name, type, value, length);
    if (streamNumber != 0 || !made)
        return E_INVALIDARG;
    const auto same =
        std::find_if(attributes.begin(), attributes.end(),
                     [&](const AsfAttribute& held) { return held.name == made->name; });
    // A name set again keeps its place and takes the new value.
    if (same != attributes.end())
        *same = std::move(*made);
    else
        attributes.push_back(std::move(*made));
    return S_OK;
}

// framesQueued above 0 means a file was already written; a profile and an open sink must be in
// place.
HRESULT CWmWriter::BeginWriting() {
    // A writer writes one file: its encoder is flushed at the end.
    if (writing || !encoder || framesQueued > 0 || !sink || !sink->IsOpen())
        return E_UNEXPECTED;
    if (const HRESULT result = sink->Start(*encoder, attributes); Failed(result))
        return result;
    // A decoder gives nothing for the first packet: a frame of silence ahead
    // of the input makes the second packet carry the input's first sample.
    if (exactLength)
        if (const HRESULT result = QueueSilence(encoder->frame_size); Failed(result))
            return result;
    writing = true;
    return S_OK;
}

HRESULT CWmWriter::QueueSilence(int frames) {
    // Both plane pointers share one zero buffer; a mono FIFO reads only the first.
    const std::vector<float> silence(static_cast<size_t>(frames), 0.0f);
    void* planes[2] = {const_cast<float*>(silence.data()), const_cast<float*>(silence.data())};
    return av_audio_fifo_write(queue.get(), planes, frames) < frames ? E_OUTOFMEMORY : S_OK;
}

HRESULT CWmWriter::AllocateSample(DWORD size, INSSBuffer** sample) {
    return HandNew(CNssBuffer::Create(size), sample);
}

HRESULT CWmWriter::SampleBytes(INSSBuffer* sample, BYTE** bytes, DWORD* length) const {
    if (!sample)
        return E_POINTER;
    if (Failed(sample->GetBufferAndLength(bytes, length)))
        return E_INVALIDARG;
    // Samples must hold whole frames of 16-bit values: in stereo, 4098 bytes is refused.
    const DWORD frameBytes = stream->wave.nChannels * 2u;
    return *length % frameBytes == 0 ? S_OK : E_INVALIDARG;
}

HRESULT CWmWriter::WriteSample(DWORD input, QWORD /*sampleTime*/, DWORD /*flags*/,
                               INSSBuffer* sample) {
    if (!writing)
        return E_UNEXPECTED;
    if (input != 0)
        return E_INVALIDARG;
    // With preprocessing needed, samples wait until a pass count is set and that many passes have
    // ended.
    if (NeedsPreprocessing() && (passesSet == 0 || passesDone < passesSet))
        return NS_E_NEEDS_PREPROCESSING;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (const HRESULT result = SampleBytes(sample, &bytes, &length); Failed(result))
        return result;
    // Sample times and flags are not used; timing follows from the count of frames.
    return Encode(bytes, length / (stream->wave.nChannels * 2u));
}

HRESULT CWmWriter::Encode(const BYTE* pcm, DWORD frames) {
    // Once the file has refused a write, the rest of the input is dropped
    // rather than queued: it can never reach the file.
    if (Failed(writeFailure))
        return writeFailure;
    if (frames == 0)
        return S_OK;
    const int channels = stream->wave.nChannels;
    // Channel c takes the run from c*frames to (c+1)*frames, the planar layout the FIFO reads.
    planar.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (DWORD i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            int16_t value;
            std::memcpy(&value, pcm + (static_cast<size_t>(i) * channels + c) * 2, 2);
            // Scaled into [-1, 1): -32768 becomes -1.0 and 16384 becomes 0.5.
            planar[static_cast<size_t>(c) * frames + i] = static_cast<float>(value) / 32768.0f;
        }
    }
    // For mono the second pointer repeats the first and goes unread.
    void* planes[2] = {planar.data(), planar.data() + (channels > 1 ? frames : 0)};
    if (av_audio_fifo_write(queue.get(), planes, static_cast<int>(frames)) <
        static_cast<int>(frames))
        return E_OUTOFMEMORY;
    // Only real input counts toward the length; silence is queued apart from it.
    inputFrames += frames;
    // Only whole encoder frames leave here; the remainder waits for the next call or for
    // EndWriting.
    while (av_audio_fifo_size(queue.get()) >= encoder->frame_size)
        if (const HRESULT result = EncodeFrame(encoder->frame_size); Failed(result)) {
            // On failure the queued input is dropped, so none of it is encoded later.
            av_audio_fifo_reset(queue.get());
            return result;
        }
    return S_OK;
}

HRESULT CWmWriter::EncodeFrame(int frames) {
    int sent;
    if (frames > 0) {
        // Whole-frame buffers, so a refreshed buffer is never short.
        frame->nb_samples = encoder->frame_size;
        // The encoder may still hold the previous frame's buffers; this gives fresh ones when it
        // does.
        if (av_frame_make_writable(frame.get()) < 0)
            return E_OUTOFMEMORY;
        // Never more than the frame's buffers hold.
        frame->nb_samples = av_audio_fifo_read(queue.get(), reinterpret_cast<void**>(frame->data),
                                               std::min(frames, encoder->frame_size));
        // pts runs in samples: with frames of 2048 it goes 0, 2048, 4096.
        frame->pts = framesQueued;
        framesQueued += frame->nb_samples;
        // A last frame shorter than the encoder's is padded by libavcodec.
        sent = avcodec_send_frame(encoder.get(), frame.get());
    } else {
        // A null frame flushes the encoder.
        sent = avcodec_send_frame(encoder.get(), nullptr);
    }
    if (sent < 0)
        return E_FAIL;
    HRESULT outcome = S_OK;
    for (;;) {
        const int received = avcodec_receive_packet(encoder.get(), packet.get());
        // Either means the encoder has nothing more for now; the first write failure, if any, is
        // the outcome.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return outcome;
        if (received < 0)
            return E_FAIL;
        ffmpeg::PacketRef unref(packet.get());
        if (const HRESULT written = sink->Write(packet.get(), encoder->time_base);
            Failed(written) && Succeeded(outcome)) {
            outcome = written;
            writeFailure = written;
        }
    }
}

HRESULT CWmWriter::EndWriting() {
    if (!writing)
        return E_UNEXPECTED;
    // Cleared first, so that whatever fails below, the writer is no longer writing.
    writing = false;
    // After a failed write only the file is closed: its failure is the
    // outcome, whatever the encoder still holds.
    HRESULT outcome = writeFailure;
    // A frame's sound leaves with the next frame's packet: the rest is made
    // up to a whole frame and one frame of silence follows, or the last
    // samples would never reach the file. (The codec takes only whole frames
    // before its last one.)
    if (Succeeded(outcome)) {
        const int frameSize = encoder->frame_size;
        const int partial = av_audio_fifo_size(queue.get()) % frameSize;
        // Example: frames of 2048 with 5000 queued leave 904 over, so 1144 and then 2048 of
        // silence make 8192, four whole frames.
        outcome = QueueSilence((partial ? frameSize - partial : 0) + frameSize);
    }
    while (Succeeded(outcome) && av_audio_fifo_size(queue.get()) > 0)
        outcome = EncodeFrame(av_audio_fifo_size(queue.get()));
    av_audio_fifo_reset(queue.get());
    if (Succeeded(outcome))
        outcome = EncodeFrame(0);
    std::optional<uint64_t> presentationHns;
    // Input frames in 100-ns units, rounded to nearest: one frame at 44100 Hz gives (10,000,000 +
    // 22,050) / 44,100 = 227.
    if (exactLength)
        presentationHns = static_cast<uint64_t>(
            (inputFrames * int64_t{10000000} + encoder->sample_rate / 2) / encoder->sample_rate);
    // The sink is ended even after a failure; its own result counts only when everything before it
    // succeeded.
    if (const HRESULT ended = sink->End(presentationHns); Succeeded(outcome))
        outcome = ended;
    return outcome;
}

HRESULT CWmWriter::GetMaxPreprocessingPasses(DWORD input, DWORD /*flags*/, DWORD* passes) {
    if (!passes)
        return E_POINTER;
    // Needs a profile; a profile without preprocessing reports 0.
    if (input != 0 || !stream)
        return E_INVALIDARG;
    *passes = NeedsPreprocessing() ? kWmaMaxPreprocessingPasses : 0;
    return S_OK;
}

HRESULT CWmWriter::SetNumPreprocessingPasses(DWORD input, DWORD /*flags*/, DWORD passes) {
    if (input != 0 || !NeedsPreprocessing() || passes < 1 || passes > kWmaMaxPreprocessingPasses)
        return E_INVALIDARG;
    // The count may change until the first pass begins.
    if (inPass || passesDone > 0)
        return E_UNEXPECTED;
    passesSet = passes;
    return S_OK;
}

HRESULT CWmWriter::BeginPreprocessingPass(DWORD input, DWORD /*flags*/) {
    if (input != 0)
        return E_INVALIDARG;
    // Passes run after BeginWriting, and no more of them than the count set.
    if (!writing || inPass || passesDone >= passesSet)
        return E_UNEXPECTED;
    inPass = true;
    passBytes = 0;
    return S_OK;
}

HRESULT CWmWriter::PreprocessSample(DWORD input, QWORD /*sampleTime*/, DWORD /*flags*/,
                                    INSSBuffer* sample) {
    if (input != 0)
        return E_INVALIDARG;
    if (!inPass)
        return E_UNEXPECTED;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (const HRESULT result = SampleBytes(sample, &bytes, &length); Failed(result))
        return result;
    // A pass only totals the bytes it is given, for EndPreprocessingPass to compare.
    passBytes += length;
    return S_OK;
}

HRESULT CWmWriter::EndPreprocessingPass(DWORD input, DWORD /*flags*/) {
    if (input != 0)
        return E_INVALIDARG;
    if (!inPass)
        return E_UNEXPECTED;
    inPass = false;
    // The pass counts as done even when its size differs from the first.
    ++passesDone;
    // The first pass sets the size the others must match: 1,000,000 bytes and then 999,996 gives
    // NS_E_INVALID_DATA.
    if (passesDone == 1)
        firstPassBytes = passBytes;
    // Every pass must see the same input as the first.
    return passBytes == firstPassBytes ? S_OK : NS_E_INVALID_DATA;
}
