#include "encoders/CEncWav.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/ByteOrder.h"
#include "engine/PcmInterleave.h"
#include "engine/SampleMath.h"
#include "engine/WaveHeader.h"
#include "framework/BlockSteps.h"

bool CEncWav::Open(const WavParams& wav) {
    // Refused before the file is created, so nothing is truncated.
    const uint16_t bits = wav.wBitsPerSample;
    const auto& widths =
        wav.bFloat ? std::span<const uint16_t>(kFloatWidths) : std::span<const uint16_t>(kWidths);
    if (std::ranges::find(widths, bits) == widths.end())
        return Fail(ResultCode::InvalidEncodingParameters);
    format = PcmFormat(wav.nSamplesPerSec, wav.nChannels, bits);
    if (wav.bFloat)
        format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    if (!CreateOutput())
        return false;

    // Mono and stereo keep the plain header every reader knows; a wider
    // layout names its speakers.
    uint8_t header[kExtensibleHeaderBytes];
    size_t headerBytes = kWaveHeaderBytes;
    if (format.nChannels > 2) {
        PutExtensibleWaveHeader(header, format, ChannelMask());
        headerBytes = kExtensibleHeaderBytes;
        dataSizeAt = kExtensibleDataSizeAt;
        maxDataBytes -= static_cast<int64_t>(kExtensibleHeaderBytes - kWaveHeaderBytes);
    } else {
        PutWaveHeader(header, format);
    }
    streaming = ftello(file.get()) < 0;
    if (streaming) {
        PutLittleEndian(header + kRiffSizeAt, 0xFFFFFFFFu, 4);
        PutLittleEndian(header + dataSizeAt, 0xFFFFFFFFu, 4);
    }
    // The tags' chunk goes between "fmt " and "data", so a reader that
    // stops at the samples (a pipe's) has seen it.
    const std::vector<uint8_t> tags = TagChunk();
    const size_t dataChunkAt = headerBytes - 8;
    WriteBytes(header, dataChunkAt);
    WriteBytes(tags.data(), tags.size());
    WriteBytes(header + dataChunkAt, 8);
    dataSizeAt += tags.size();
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
    size_t bytes = static_cast<size_t>(frames) * format.nBlockAlign;
    if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        StoreFloats(frames);
    else
        bytes = ReadInterleavedPcm(in, format.nChannels, this, frames, format.wBitsPerSample,
                                   staging.data());
    dataBytes += static_cast<int64_t>(WriteBytes(staging.data(), bytes));
}

void CEncWav::StoreFloats(int32_t frames) {
    const int channels = format.nChannels;
    const bool doubles = format.wBitsPerSample == 64;
    const size_t sampleBytes = doubles ? 8 : 4;
    for (int c = 0; c < channels; ++c) {
        uint8_t* slot = staging.data() + static_cast<size_t>(c) * sampleBytes;
        // The host is little-endian, as the files are.
        steps::Consume(in[c], this, frames, [&](int32_t i, float x) {
            uint8_t* at = slot + static_cast<size_t>(i) * format.nBlockAlign;
            if (doubles) {
                const double wide = x;
                std::memcpy(at, &wide, sizeof wide);
            } else {
                std::memcpy(at, &x, sizeof x);
            }
        });
    }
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
    if (fseeko(out, static_cast<off_t>(dataSizeAt), SEEK_SET) != 0 ||
        std::fwrite(field, 1, 4, out) != 4)
        NoteWriteFailure();
    if (std::fflush(out) != 0)
        NoteWriteFailure();
}
