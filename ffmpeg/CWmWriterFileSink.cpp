/*
 * Writes an encoder's packets into an ASF file. Open creates the local file and an "asf" muxer
 * whose custom I/O context writes and seeks that file through WriteBytes and Seek. Start then adds
 * the one stream and writes the header, Write hands on each packet, and End writes the trailer and
 * releases the muxer, the I/O context and the file. The calls must come in that order: each
 * answers E_UNEXPECTED when the step before it has not run, and after End the sink is unopened
 * again.
 */
#include "ffmpeg/CWmWriterFileSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <string>

#include "platform/WideText.h"

// Null when the allocation fails, so callers check the result instead of catching bad_alloc.
CWmWriterFileSink* CWmWriterFileSink::Create() { return new (std::nothrow) CWmWriterFileSink(); }

int CWmWriterFileSink::WriteBytes(void* opaque, uint8_t* bytes, int length) {
    FILE* file = static_cast<CWmWriterFileSink*>(opaque)->file.get();
    const auto wanted = static_cast<size_t>(length);
    // Only a complete write counts; fwrite storing fewer bytes than asked becomes AVERROR(EIO).
    return std::fwrite(bytes, 1, wanted, file) == wanted ? length : AVERROR(EIO);
}

int64_t CWmWriterFileSink::Seek(void* opaque, int64_t offset, int whence) {
    FILE* file = static_cast<CWmWriterFileSink*>(opaque)->file.get();
    // AVSEEK_FORCE only asks for the seek even when it is costly; with it cleared, what remains is
    // the plain whence.
    whence &= ~AVSEEK_FORCE;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return AVERROR(ENOSYS); // AVSEEK_SIZE: the muxer does without
    if (::fseeko(file, offset, whence) != 0)
        return AVERROR(errno);
    return ::ftello(file);
}

HRESULT CWmWriterFileSink::Open(const WCHAR* fileName) {
    if (!fileName)
        return E_POINTER;
    if (output)
        return E_UNEXPECTED;
    AVFormatContext* made = nullptr;
    if (avformat_alloc_output_context2(&made, nullptr, "asf", nullptr) < 0 || !made)
        return E_OUTOFMEMORY;
    // From here each early return frees the muxer context through this owner. Members are set only
    // at the end, so a failed Open leaves the sink unopened and Open may be tried again.
    ffmpeg::OutputFormat context(made);
    // A name is only ever a local file, whatever it looks like.
    const std::string name = platform::WideToNarrow(fileName, platform::Unconvertible::Escape);
    // O_TRUNC empties an existing file, and O_CLOEXEC keeps the descriptor out of child processes.
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return NS_E_FILE_OPEN_FAILED;
    platform::FileStream opened(platform::StreamFromDescriptor(descriptor, "wb"));
    if (!opened) {
        ::close(descriptor);
        return NS_E_FILE_OPEN_FAILED;
    }
    ffmpeg::IoContext madeIo = ffmpeg::MakeIoContext(this, nullptr, WriteBytes, Seek);
    if (!madeIo)
        return E_OUTOFMEMORY;
    context->pb = madeIo.get();
    // Marks pb as the caller's own, so libavformat does not close or free it; End releases it.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    file = std::move(opened);
    io = std::move(madeIo);
    output = std::move(context);
    return S_OK;
}

HRESULT CWmWriterFileSink::Start(const AVCodecContext& encoder) {
    if (!output || started)
        return E_UNEXPECTED;
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, &encoder) < 0)
        return E_OUTOFMEMORY;
    // The muxer may settle on another time base while writing the header, which is why Write
    // rescales each packet to the stream's base as it stands then.
    stream->time_base = encoder.time_base;
    if (avformat_write_header(output.get(), nullptr) < 0)
        return NS_E_FILE_WRITE;
    started = true;
    return S_OK;
}

HRESULT CWmWriterFileSink::Write(AVPacket* packet, AVRational timeBase) {
    if (!started)
        return E_UNEXPECTED;
    // The sink's single stream, added by Start, is index 0.
    packet->stream_index = 0;
    av_packet_rescale_ts(packet, timeBase, output->streams[0]->time_base);
    return av_write_frame(output.get(), packet) < 0 ? NS_E_FILE_WRITE : S_OK;
}

HRESULT CWmWriterFileSink::End() {
    if (!started)
        return E_UNEXPECTED;
    // Cleared first, so a second End answers E_UNEXPECTED even when this one fails.
    started = false;
    bool failed = av_write_trailer(output.get()) < 0;
    // The I/O context remembers a failed write, its last flush included;
    // the stream reports its own at the close.
    avio_flush(io.get());
    failed = io->error < 0 || failed;
    // The muxer goes before the I/O context it writes through, and both go before the file; fclose
    // then also reports a failure to flush the stdio buffer.
    output.reset();
    io.reset();
    failed = std::fclose(file.release()) != 0 || failed;
    return failed ? NS_E_FILE_WRITE : S_OK;
}
