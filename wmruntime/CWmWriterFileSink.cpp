#include "wmruntime/CWmWriterFileSink.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/FileAccess.h"
#include "platform/WideText.h"

namespace {

// The ASF file properties object: its id, and where its play duration and
// preroll lie from the object's start.
constexpr uint8_t kFilePropertiesId[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                         0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr int kPlayDurationOffset = 64;
constexpr int kPrerollOffset = 80;
constexpr uint64_t kUnitsPerMs = 10000; // 100-ns units

uint64_t ReadLe64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

CWmWriterFileSink* CWmWriterFileSink::Create() { return new (std::nothrow) CWmWriterFileSink(); }

void CWmWriterFileSink::NoteHeader(const uint8_t* bytes, int length) {
    const uint8_t* end = bytes + length;
    const uint8_t* found =
        std::search(bytes, end, std::begin(kFilePropertiesId), std::end(kFilePropertiesId));
    if (end - found < kPrerollOffset + 8)
        return;
    playDurationAt = (found - bytes) + kPlayDurationOffset;
    prerollMs = ReadLe64(found + kPrerollOffset);
}

bool CWmWriterFileSink::StatePlayDuration(uint64_t presentationHns) {
    // A header the muxer laid out otherwise keeps the packets' span.
    if (playDurationAt < 0)
        return true;
    uint8_t field[8];
    const uint64_t play = prerollMs * kUnitsPerMs + presentationHns;
    for (int i = 0; i < 8; ++i)
        field[i] = static_cast<uint8_t>(play >> (8 * i));
    return ::fseeko(file.get(), playDurationAt, SEEK_SET) == 0 &&
           std::fwrite(field, 1, sizeof field, file.get()) == sizeof field;
}

int CWmWriterFileSink::WriteBytes(void* opaque, uint8_t* bytes, int length) {
    auto* sink = static_cast<CWmWriterFileSink*>(opaque);
    FILE* file = sink->file.get();
    // The header is the first write at the start of the file.
    if (sink->playDurationAt < 0 && ::ftello(file) == 0)
        sink->NoteHeader(bytes, length);
    const auto wanted = static_cast<size_t>(length);
    return std::fwrite(bytes, 1, wanted, file) == wanted ? length : AVERROR(EIO);
}

int64_t CWmWriterFileSink::Seek(void* opaque, int64_t offset, int whence) {
    FILE* file = static_cast<CWmWriterFileSink*>(opaque)->file.get();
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
    ffmpeg::OutputFormat context(made);
    // A name is only ever a local file, whatever it looks like.
    const std::string name = platform::WideToNarrow(fileName, platform::Unconvertible::Escape);
    const int descriptor = platform::ReopenOutputFile(name);
    if (descriptor < 0)
        return NS_E_FILE_OPEN_FAILED;
    platform::FileStream opened(platform::StreamFromDescriptor(descriptor, "wb"));
    if (!opened) {
        platform::CloseDescriptor(descriptor);
        return NS_E_FILE_OPEN_FAILED;
    }
    ffmpeg::IoContext madeIo = ffmpeg::MakeIoContext(this, nullptr, WriteBytes, Seek);
    if (!madeIo)
        return E_OUTOFMEMORY;
    context->pb = madeIo.get();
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
    av_packet_rescale_ts(packet, timeBase, output->streams[0]->time_base);
    return av_write_frame(output.get(), packet) < 0 ? NS_E_FILE_WRITE : S_OK;
}

HRESULT CWmWriterFileSink::End(std::optional<uint64_t> presentationHns) {
    if (!started)
        return E_UNEXPECTED;
    started = false;
    bool failed = av_write_trailer(output.get()) < 0;
    // The I/O context remembers a failed write, its last flush included;
    // the stream reports its own at the close.
    avio_flush(io.get());
    failed = io->error < 0 || failed;
    output.reset();
    io.reset();
    // Over the final header, which the trailer has written.
    if (presentationHns && !failed)
        failed = !StatePlayDuration(*presentationHns);
    failed = std::fclose(file.release()) != 0 || failed;
    return failed ? NS_E_FILE_WRITE : S_OK;
}
