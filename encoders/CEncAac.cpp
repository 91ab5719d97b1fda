#include "encoders/CEncAac.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>

#include "codecs/aac/AacHeaderInfo.h"

unsigned long AacQuantizerQuality(int32_t nQuality) {
    return static_cast<unsigned long>(std::clamp<int32_t>(nQuality, 10, 500));
}

namespace {

// AAC states its rate as an index into a table of twelve; any other rate
// would be written as its nearest entry and play at the wrong speed.
bool IsAacRate(uint32_t rate) {
    for (unsigned index = 0; index < 12; ++index)
        if (AacSamplingRate(index) == rate)
            return true;
    return false;
}

} // namespace

uint32_t CEncAac::WrittenLayout(uint16_t channels, uint32_t inputMask) {
    return channels > 2 ? AacLayoutFor(channels, inputMask) : 0;
}

bool CEncAac::Open(const AacParams& params) {
    AacParams aac = params;
    if (const uint32_t layout = WrittenLayout(aac.nChannels, InputChannelMask())) {
        aac.nChannels = static_cast<uint16_t>(std::popcount(layout));
        WriteLayout(layout);
    }
    format = PcmFormat(aac.nSamplesPerSec, aac.nChannels, 16);
    if (const ResultCode code = SetUpFaac(aac); code != ResultCode::Success)
        return Fail(code);
    if (mp4Form) {
        if (const ResultCode code = SetUpMp4(aac); code != ResultCode::Success)
            return Fail(code);
    }
    // Only once FAAC and the muxer have taken the parameters: a refused
    // start leaves the output as it was.
    if (!CreateOutput())
        return false;
    if (mp4 && !mp4->WriteHeader())
        return Fail(ResultCode::CannotAccessOutput);
    return Succeed();
}

ResultCode CEncAac::SetUpFaac(const AacParams& aac) {
    if (!IsAacRate(aac.nSamplesPerSec))
        return ResultCode::ConversionNotPossible;
    encoder.reset(faacEncOpen(aac.nSamplesPerSec, aac.nChannels, &inputSamples, &maxOutputBytes));
    if (!encoder || inputSamples == 0 || maxOutputBytes == 0)
        return ResultCode::AacInitFailed;
    frameLength = static_cast<uint32_t>(inputSamples / aac.nChannels);
    // FAAC pads a short call with silence itself.
    SetFraming(static_cast<int32_t>(frameLength), LastFrame::Send);
    samples.assign(inputSamples, 0.0f);
    output.resize(maxOutputBytes);

    faacEncConfigurationPtr config = faacEncGetCurrentConfiguration(encoder.get());
    if (!config)
        return ResultCode::AacInitFailed;
    config->aacObjectType = LOW;
    config->mpegVersion = mp4Form ? MPEG4 : MPEG2;
    config->allowMidside = 1;
    config->useTns = 0;
    // FAAC takes its average per channel, in bit/s.
    config->bitRate = static_cast<unsigned long>(aac.nBitrate) * 1000 / aac.nChannels;
    config->bandWidth = 0;
    config->quantqual = aac.nBitrate ? 0 : AacQuantizerQuality(aac.nQuality);
    // ADTS headers frame the raw stream; MP4 samples are bare access units.
    config->outputFormat = mp4Form ? 0 : 1;
    config->inputFormat = FAAC_INPUT_FLOAT;
    config->shortctl = SHORTCTL_NORMAL;
    if (faacEncSetConfiguration(encoder.get(), config) == 0)
        return ResultCode::ConversionNotPossible;
    return ResultCode::Success;
}

ResultCode CEncAac::SetUpMp4(const AacParams& aac) {
    Mp4TrackSetup track;
    track.sampleRate = aac.nSamplesPerSec;
    track.channels = aac.nChannels;
    track.delay = frameLength;
    unsigned char* config = nullptr;
    unsigned long length = 0;
    if (faacEncGetDecoderSpecificInfo(encoder.get(), &config, &length) != 0 || !config)
        return ResultCode::AacInitFailed;
    track.decoderConfig.assign(config, config + length);
    std::free(config);
    char* id = nullptr;
    char* copyright = nullptr;
    faacEncGetVersion(&id, &copyright);
    track.tool = std::string("FAAC ") + (id ? id : "");
    track.tags = headerTags.fields;
    if (headerTags.picture) {
        track.cover = headerTags.picture->data;
        track.coverWidth = headerTags.picture->width;
        track.coverHeight = headerTags.picture->height;
    }
    mp4 = Mp4Writer::Create(track, mp4Bytes);
    return mp4 ? ResultCode::Success : ResultCode::ConversionNotPossible;
}

bool CEncAac::OutputBytes::Write(const uint8_t* bytes, size_t length) {
    return owner.WriteBytes(bytes, length) == length;
}

bool CEncAac::OutputBytes::Seek(uint64_t position) {
    FILE* file = owner.file.get();
    return file && fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

void CEncAac::EncodeFrame(const float* const* channels, int32_t frames) {
    const size_t count = format.nChannels;
    float* values = samples.data();
    // FAAC takes floats on the 16-bit scale, interleaved in AAC's channel
    // order.
    const ChannelOrder order = AacOrder(format.nChannels, ChannelMask());
    for (size_t slot = 0; slot < count; ++slot)
        for (size_t i = 0; i < static_cast<size_t>(frames); ++i)
            values[i * count + slot] = channels[order[slot]][i] * 32768.0f;
    totalSamples += static_cast<uint64_t>(frames);
    Encode(values, static_cast<unsigned>(static_cast<size_t>(frames) * count));
}

bool CEncAac::Encode(float* values, unsigned count) {
    const int bytes = faacEncEncode(encoder.get(), reinterpret_cast<int32_t*>(values), count,
                                    output.data(), static_cast<unsigned>(output.size()));
    if (bytes <= 0)
        return false;
    anyOutput = true;
    if (mp4)
        WriteMp4Sample(static_cast<size_t>(bytes));
    else
        WriteBytes(output.data(), static_cast<size_t>(bytes)); // one ADTS frame
    return true;
}

void CEncAac::WriteMp4Sample(size_t bytes) {
    // The media runs one frame of encoder delay ahead of the source; the
    // last samples' durations end it where the source ends.
    const uint64_t remaining = totalSamples - encodedSamples + frameLength;
    const auto duration = static_cast<uint32_t>(std::min<uint64_t>(remaining, frameLength));
    // A frame past the end carries only padding, and a sample without
    // duration would repeat its predecessor's time.
    if (duration == 0)
        return;
    if (!mp4->WriteSample(output.data(), bytes, duration))
        NoteWriteFailure();
    encodedSamples += duration;
}

void CEncAac::Finish() {
    if (finished || !IsOpened())
        return;
    finished = true;
    // FAAC answers nothing for its first calls, the draining ones included
    // (a stream shorter than its look-ahead is all still inside); after
    // that, nothing means it is empty.
    for (int idle = 0; idle < kFaacLookaheadCalls;) {
        if (Encode(nullptr, 0))
            idle = 0;
        else if (anyOutput)
            break;
        else
            ++idle;
    }
    CompleteOutput();
}

void CEncAac::CompleteOutput() {
    if (mp4 && !mp4->Close())
        NoteWriteFailure();
    // The file is whole when the job's end is reported, whoever opens it.
    if (file && std::fclose(file.release()) != 0)
        NoteWriteFailure();
}
