/*
 * Writes one encoder stream into an ASF file through FFmpeg, in a fixed order. Open makes the
 * muxer context and opens the file, and Start adds the single stream and writes the header. Write
 * rescales each packet and writes it, and End writes the trailer and closes the file. Calls out of
 * order answer E_UNEXPECTED, and started marks the span between header and trailer.
 */
#include "platform/posix/CWmWriterFileSink.h"

#include <new>
#include <string>

CWmWriterFileSink* CWmWriterFileSink::Create() { return new (std::nothrow) CWmWriterFileSink(); }

HRESULT CWmWriterFileSink::Open(const WCHAR* fileName) {
    if (!fileName)
        return E_POINTER;
    if (output)
        return E_UNEXPECTED;
    AVFormatContext* made = nullptr;
    if (avformat_alloc_output_context2(&made, nullptr, "asf", nullptr) < 0 || !made)
        return E_OUTOFMEMORY;
    ffmpeg::OutputFormat context(made);
    ffmpeg::LocalFile file(fileName);
    if (avio_open2(&context->pb, file.Url(), AVIO_FLAG_WRITE, nullptr, file.Options()) < 0)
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
    stream->time_base = encoder.time_base;
    if (avformat_write_header(output.get(), nullptr) < 0)
        return NS_E_FILE_WRITE;
    started = true;
    return S_OK;
}

HRESULT CWmWriterFileSink::Write(AVPacket* packet, AVRational timeBase) {
    if (!started)
        return E_UNEXPECTED;
    // Stream 0 is the only stream Start adds.
    packet->stream_index = 0;
    av_packet_rescale_ts(packet, timeBase, output->streams[0]->time_base);
    return av_write_frame(output.get(), packet) < 0 ? NS_E_FILE_WRITE : S_OK;
}

HRESULT CWmWriterFileSink::End() {
    if (!started)
        return E_UNEXPECTED;
    // Cleared before anything can fail, so a second End answers E_UNEXPECTED even when this one
    // fails.
    started = false;
    bool failed = av_write_trailer(output.get()) < 0;
    // Closing does not report a failed last flush; the context remembers it.
    avio_flush(output->pb);
    failed = failed || output->pb->error < 0;
    failed = avio_closep(&output->pb) < 0 || failed;
    output.reset();
    return failed ? NS_E_FILE_WRITE : S_OK;
}
