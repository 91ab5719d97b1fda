#include "wmruntime/CWmWriterFileSink.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/FileAccess.h"
#include "platform/WideText.h"

namespace {

// The ASF file properties object: its id, and where its file size, play
// duration and preroll lie from the object's start.
constexpr uint8_t kFilePropertiesId[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                         0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr size_t kFileSizeOffset = 40;
constexpr size_t kPlayDurationOffset = 64;
constexpr size_t kPrerollOffset = 80;
constexpr uint64_t kUnitsPerMs = 10000; // 100-ns units

uint64_t ReadLe64(const std::string& bytes, size_t at) {
    uint64_t value = 0;
    for (size_t i = 8; i-- > 0;)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

void SetLe64(std::string& bytes, size_t at, uint64_t value) {
    for (size_t i = 0; i < 8; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

} // namespace

CWmWriterFileSink* CWmWriterFileSink::Create() { return new (std::nothrow) CWmWriterFileSink(); }

bool CWmWriterFileSink::PutInFile(const uint8_t* bytes, size_t length, int64_t at) {
    if (at != filePosition && ::fseeko(file.get(), at, SEEK_SET) != 0) {
        filePosition = -1;
        return false;
    }
    filePosition = at;
    if (std::fwrite(bytes, 1, length, file.get()) != length) {
        filePosition = -1;
        return false;
    }
    filePosition += static_cast<int64_t>(length);
    return true;
}

bool CWmWriterFileSink::WriteHeader(std::optional<uint64_t> presentationHns) {
    if (header.size() < 24)
        return false;
    const uint64_t muxed = ReadLe64(header, 16);
    if (muxed > header.size())
        return false;
    std::string front = HeaderWithAttributes(std::string_view(header).substr(0, muxed), attributes);
    if (front.empty())
        return false;
    // The same attributes in the same header: what follows stays where the
    // first header put it.
    const auto grows = static_cast<int64_t>(front.size() - muxed);
    if (started && grows != grown)
        return false;
    grown = grows;
    // A header the muxer laid out otherwise keeps its fields as they are.
    if (const size_t at = FindHeaderObject(front, kFilePropertiesId);
        at != std::string::npos && front.size() - at >= kPrerollOffset + 8) {
        // Stated once known (zero before), the file's size counts the
        // attributes too.
        if (const uint64_t size = ReadLe64(front, at + kFileSizeOffset); size != 0)
            SetLe64(front, at + kFileSizeOffset, size + static_cast<uint64_t>(grown));
        if (presentationHns)
            SetLe64(front, at + kPlayDurationOffset,
                    ReadLe64(front, at + kPrerollOffset) * kUnitsPerMs + *presentationHns);
    }
    front.append(header, muxed);
    return PutInFile(reinterpret_cast<const uint8_t*>(front.data()), front.size(), 0);
}

int CWmWriterFileSink::WriteBytes(void* opaque, uint8_t* bytes, int length) {
    auto* sink = static_cast<CWmWriterFileSink*>(opaque);
    const auto wanted = static_cast<size_t>(length);
    for (size_t done = 0; done < wanted;) {
        const int64_t at = sink->position;
        size_t taken = wanted - done;
        if (at < sink->headerEnd) {
            taken = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(taken), sink->headerEnd - at));
            const auto from = static_cast<size_t>(at);
            if (sink->header.size() < from + taken)
                sink->header.resize(from + taken);
            std::memcpy(sink->header.data() + from, bytes + done, taken);
        } else if (!sink->PutInFile(bytes + done, taken, at + sink->grown)) {
            return AVERROR(EIO);
        }
        done += taken;
        sink->position += static_cast<int64_t>(taken);
    }
    return length;
}

int64_t CWmWriterFileSink::Seek(void* opaque, int64_t offset, int whence) {
    auto* sink = static_cast<CWmWriterFileSink*>(opaque);
    whence &= ~AVSEEK_FORCE;
    int64_t target;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = sink->position + offset;
    else
        return AVERROR(ENOSYS); // SEEK_END, AVSEEK_SIZE: the muxer does without
    if (target < 0)
        return AVERROR(EINVAL);
    // The file follows at the next write.
    sink->position = target;
    return target;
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

HRESULT CWmWriterFileSink::Start(const AVCodecContext& encoder, std::vector<AsfAttribute> given) {
    if (!output || started)
        return E_UNEXPECTED;
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, &encoder) < 0)
        return E_OUTOFMEMORY;
    stream->time_base = encoder.time_base;
    attributes = std::move(given);
    // The header whole in memory first: the attributes go in before any of
    // it reaches the file.
    if (avformat_write_header(output.get(), nullptr) < 0)
        return NS_E_FILE_WRITE;
    avio_flush(io.get());
    headerEnd = static_cast<int64_t>(header.size());
    if (io->error < 0 || !WriteHeader(std::nullopt))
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
    // The trailer writes the index, then the final header into memory.
    bool failed = av_write_trailer(output.get()) < 0;
    // The I/O context remembers a failed write, its last flush included;
    // the stream reports its own at the close.
    avio_flush(io.get());
    failed = io->error < 0 || failed;
    output.reset();
    io.reset();
    failed = failed || !WriteHeader(presentationHns);
    started = false;
    failed = std::fclose(file.release()) != 0 || failed;
    return failed ? NS_E_FILE_WRITE : S_OK;
}
