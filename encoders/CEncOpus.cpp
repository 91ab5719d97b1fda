#include "encoders/CEncOpus.h"

#include <cstdio>

#include "framework/BlockSteps.h"

namespace {

// RFC 7845's channel mapping families: 0 for mono and stereo, 1 for the
// Vorbis layouts up to 7.1.
int MappingFamily(int channels) { return channels > 2 ? 1 : 0; }

} // namespace

bool CEncOpus::Open(const OpusParams& opus) {
    const uint32_t kbps = opus.nBitrate         ? opus.nBitrate
                          : opus.nChannels == 1 ? kDefaultMonoKbps
                                                : kDefaultStereoKbps;
    if (kbps < 6 || kbps > 510)
        return Fail(ResultCode::InvalidEncodingParameters);
    format = PcmFormat(opus.nSamplesPerSec, opus.nChannels, 16);
    if (opus.nChannels < 1 || opus.nChannels > kMostChannels)
        return CreateOutput(); // refused there, as by every encoder, before any file exists

    comments.reset(ope_comments_create());
    if (!comments)
        return Fail(ResultCode::ConversionNotPossible);
    for (const std::string& entry : headerTags.comments)
        if (ope_comments_add_string(comments.get(), entry.c_str()) != OPE_OK)
            return Fail(ResultCode::ConversionNotPossible);
    // libopusenc writes nothing until the first audio (or the drain), so
    // the encoder is made, and can refuse the rate, before the file is.
    static constexpr OpusEncCallbacks kCallbacks{Write, Close};
    int error = OPE_OK;
    if (opus.nSamplesPerSec > static_cast<uint32_t>(INT32_MAX))
        return Fail(ResultCode::ConversionNotPossible);
    encoder.reset(ope_encoder_create_callbacks(
        &kCallbacks, this, comments.get(), static_cast<opus_int32>(opus.nSamplesPerSec),
        opus.nChannels, MappingFamily(opus.nChannels), &error));
    if (!encoder || error != OPE_OK)
        return Fail(ResultCode::ConversionNotPossible);
    if (ope_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(static_cast<opus_int32>(kbps * 1000))) !=
        OPE_OK)
        return Fail(ResultCode::InvalidEncodingParameters);
    // Unconstrained, as opusenc encodes: libopus's constrained default
    // holds every packet near the average and costs difficult passages
    // several dB.
    if (ope_encoder_ctl(encoder.get(), OPUS_SET_VBR_CONSTRAINT(0)) != OPE_OK)
        return Fail(ResultCode::ConversionNotPossible);

    if (!CreateOutput())
        return false;
    encoding = true;
    return Succeed();
}

void CEncOpus::Step() {
    const int32_t frames = steps::FramesToTake(*this);
    if (frames < 1)
        return;
    const auto count = static_cast<size_t>(frames);
    const auto channels = static_cast<size_t>(format.nChannels);
    planar.resize(count);
    interleaved.resize(count * channels);
    // Family 1 takes Vorbis's order; mono and stereo are that order already.
    const ChannelOrder order = VorbisOrder(format.nChannels, ChannelMask());
    for (size_t channel = 0; channel < channels; ++channel) {
        steps::ReadSamples(in[order[channel]], this, planar.data(), frames);
        for (size_t i = 0; i < count; ++i)
            interleaved[i * channels + channel] = planar[i];
    }
    if (!encoding)
        return; // a write already failed: the input is drained, nothing more is written
    if (ope_encoder_write_float(encoder.get(), interleaved.data(), frames) != OPE_OK) {
        NoteWriteFailure();
        encoding = false;
    }
}

void CEncOpus::Finish() {
    if (!encoding)
        return;
    encoding = false;
    // libopusenc sets a stream's end at each write and reads it in the
    // drain; with no sound written it would read it unset (and abort on
    // its own assertion). A write of no samples sets it.
    const float none = 0.0f;
    if (ope_encoder_write_float(encoder.get(), &none, 0) != OPE_OK ||
        ope_encoder_drain(encoder.get()) != OPE_OK)
        NoteWriteFailure();
    if (file && std::fflush(file.get()) != 0)
        NoteWriteFailure();
}

int CEncOpus::Write(void* self, const unsigned char* bytes, opus_int32 count) {
    auto* me = static_cast<CEncOpus*>(self);
    const auto size = static_cast<size_t>(count);
    return me->WriteBytes(bytes, size) == size ? 0 : 1;
}
