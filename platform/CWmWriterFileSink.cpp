/*
 * Writes one encoded audio stream to an ASF file through FFmpeg. Calls must come in order: Open,
 * Start, any number of Write calls, then End. Each call checks its state and answers E_UNEXPECTED
 * when out of order. End closes the file and drops the context, so the sink can be opened again.
 */
#include "platform/CWmWriterFileSink.h"

#include <new>
#include <string>

#include "platform/WideText.h"

CWmWriterFileSink* CWmWriterFileSink::Create() { return new (std::nothrow) CWmWriterFileSink(); }

HRESULT CWmWriterFileSink::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    // IWMWriterSink is answered as well, with the same pointer.
    if (iid == IID_IUnknown || iid == IID_IWMWriterSink || iid == IID_IWMWriterFileSink)
        return Hand<IWMWriterFileSink>(this, object);
    return NoInterface(object);
}

HRESULT CWmWriterFileSink::Open(const WCHAR* fileName) {
    if (!fileName)
        return E_POINTER;
    if (output)
        return E_UNEXPECTED;
    AVFormatContext* made = nullptr;
    // The ASF muxer is chosen by name, not guessed from the file name.
    if (avformat_alloc_output_context2(&made, nullptr, "asf", nullptr) < 0 || !made)
        return E_OUTOFMEMORY;
    // The wrapper owns the context, so the early return below frees it.
    ffmpeg::OutputFormat context(made);
    // A file name is only ever a local file, whatever prefix it has.
    const std::string url =
        "file:" + platform::WideToNarrow(fileName, platform::Unconvertible::Escape);
    AVDictionary* options = nullptr;
    // Together with the "file:" prefix, this keeps FFmpeg from treating a name such as "http:x" as
    // anything but a local path.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avio_open2(&context->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return NS_E_FILE_OPEN_FAILED;
    output = std::move(context);
    return S_OK;
}

HRESULT CWmWriterFileSink::Start(const AVCodecContext& encoder) {
    if (!output || started)
        return E_UNEXPECTED;
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, &encoder) < 0)
        return E_OUTOFMEMORY;
    // The muxer may change the stream's time base while writing the header, so Write rescales to
    // whatever the stream holds.
    stream->time_base = encoder.time_base;
    if (avformat_write_header(output.get(), nullptr) < 0)
        return NS_E_FILE_WRITE;
    started = true;
    return S_OK;
}

HRESULT CWmWriterFileSink::Write(AVPacket* packet, AVRational timeBase) {
    if (!started)
        return E_UNEXPECTED;
    packet->stream_index = 0;
    // For example, pts 44100 in 1/44100 becomes 1000 in 1/1000.
    av_packet_rescale_ts(packet, timeBase, output->streams[0]->time_base);
    return av_write_frame(output.get(), packet) < 0 ? NS_E_FILE_WRITE : S_OK;
}

HRESULT CWmWriterFileSink::End() {
    if (!started)
        return E_UNEXPECTED;
    // Cleared first, so a failed End cannot be repeated on a context that is already gone.
    started = false;
    bool failed = av_write_trailer(output.get()) < 0;
    // Closing does not report a failed last flush; the context remembers it.
    avio_flush(output->pb);
    failed = failed || output->pb->error < 0;
    // Closing comes before the `||`, so the file is closed even when an earlier step failed.
    failed = avio_closep(&output->pb) < 0 || failed;
    output.reset();
    return failed ? NS_E_FILE_WRITE : S_OK;
}
