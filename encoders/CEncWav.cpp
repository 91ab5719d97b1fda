#include "encoders/CEncWav.h"

#include <algorithm>
#include <cstring>

#include "engine/ByteOrder.h"
#include "engine/PcmInterleave.h"
#include "engine/SampleMath.h"
#include "engine/WaveHeader.h"
#include "framework/BlockSteps.h"

bool CEncWav::Open(const WavParams& wav) {
    // Refused before the file is created, so nothing is truncated.
    const uint16_t bits = wav.wBitsPerSample;
    if (std::ranges::find(kWidths, bits) == std::end(kWidths))
        return Fail(ResultCode::InvalidEncodingParameters);
    format = PcmFormat(wav.nSamplesPerSec, wav.nChannels, bits);
    if (!CreateOutput())
        return false;

    uint8_t header[kWaveHeaderBytes];
    PutWaveHeader(header, format);
    streaming = ftello(file.get()) < 0;
    if (streaming) {
        PutLittleEndian(header + kRiffSizeAt, 0xFFFFFFFFu, 4);
        PutLittleEndian(header + kDataSizeAt, 0xFFFFFFFFu, 4);
    }
    // The tags' chunk goes between "fmt " and "data", so a reader that
    // stops at the samples (a pipe's) has seen it.
    const std::vector<uint8_t> tags = TagChunk();
    constexpr size_t kDataChunkAt = kWaveHeaderBytes - 8;
    WriteBytes(header, kDataChunkAt);
    WriteBytes(tags.data(), tags.size());
    WriteBytes(header + kDataChunkAt, 8);
    dataSizeAt = static_cast<int64_t>(kDataSizeAt + tags.size());
    maxDataBytes -= static_cast<int64_t>(tags.size());
    return Succeed();
}

std::vector<uint8_t> CEncWav::TagChunk() const {
    const std::string& tag = headerTags.id3v2;
    if (tag.empty())
        return {};
    std::vector<uint8_t> chunk(8 + tag.size() + tag.size() % 2);
    std::memcpy(chunk.data(), "id3 ", 4);
    PutLittleEndian(chunk.data() + 4, static_cast<uint32_t>(tag.size()), 4);
    std::memcpy(chunk.data() + 8, tag.data(), tag.size());
    return chunk;
}

void CEncWav::Step() {
    const int32_t available = steps::FramesToTake(*this);
    if (available < 1)
        return;
    // A header cannot state more: the file ends complete at the last whole
    // frame that fits, and the job reports that the input did not.
    const int64_t room = (maxDataBytes - dataBytes) / format.nBlockAlign;
    if (room < 1) {
        NoteWriteFailure();
        state = Finished;
        return;
    }
    const auto frames = static_cast<int32_t>(std::min<int64_t>(available, room));
    staging.resize(static_cast<size_t>(frames) * format.nBlockAlign);
    const size_t bytes =
        ReadInterleavedPcm(in.left, in.right, this, frames, format.wBitsPerSample, staging.data());
    dataBytes += static_cast<int64_t>(WriteBytes(staging.data(), bytes));
}

void CEncWav::Finish() {
    if (!file)
        return;
    FILE* out = file.get();
    if (streaming) {
        if (std::fflush(out) != 0)
            NoteWriteFailure();
        return;
    }
    // An empty output still gets a RIFF size that covers its header, so the
    // 44-byte file is a valid WAV.
    if (fseeko(out, 0, SEEK_END) != 0) {
        NoteWriteFailure();
        return;
    }
    const int64_t fileLength = ftello(out);
    uint8_t field[4];
    PutLittleEndian(field, static_cast<uint32_t>(fileLength - 8), 4);
    if (fseeko(out, kRiffSizeAt, SEEK_SET) != 0 || std::fwrite(field, 1, 4, out) != 4)
        NoteWriteFailure();
    PutLittleEndian(field, static_cast<uint32_t>(dataBytes), 4);
    if (fseeko(out, dataSizeAt, SEEK_SET) != 0 || std::fwrite(field, 1, 4, out) != 4)
        NoteWriteFailure();
    if (std::fflush(out) != 0)
        NoteWriteFailure();
}
