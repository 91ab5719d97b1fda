#include "encoders/CEncAmr.h"

#include <cstdio>

#include "engine/SampleMath.h"

static_assert(kAmrModeKbps.size() == MR122 + 1);

bool CEncAmr::Open(const AmrParams& amr) {
    // Everything that can refuse comes before the output is created, so a
    // refused start leaves an existing file as it was.
    if (amr.nMode < MR475 || amr.nMode > MR122)
        return Fail(ResultCode::InvalidEncodingParameters);
    mode = amr.nMode;
    format = PcmFormat(kAmrSampleRate, 1, 16);
    SetFraming(kAmrFrameSamples, amr.bExtended ? LastFrame::Pad : LastFrame::Drop);
    codec.reset(Encoder_Interface_init(amr.bDTX ? 1 : 0));
    if (!codec)
        return Fail(ResultCode::AmrInitFailed);
    if (!CreateOutput())
        return false;
    WriteBytes(kAmrMagic, sizeof kAmrMagic);
    return Succeed();
}

void CEncAmr::EncodeFrame(const float* const* channels, int32_t frames) {
    FloatToPcm16Block(channels[0], speech, static_cast<size_t>(frames));
    // With DTX the codec answers silence with short descriptor and no-data
    // frames; they are stored as they come.
    const int n =
        Encoder_Interface_Encode(codec.get(), static_cast<Mode>(mode), speech, encoded, 0);
    if (n > 0)
        WriteBytes(encoded, static_cast<size_t>(n));
}

void CEncAmr::Finish() {
    // The frames still in the stream's buffer must reach the disk here, where
    // a failure can be recorded.
    if (file && std::fflush(file.get()) != 0)
        NoteWriteFailure();
}
