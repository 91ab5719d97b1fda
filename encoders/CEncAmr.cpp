#include "encoders/CEncAmr.h"

#include <algorithm>
#include <cstdio>

#include "engine/PcmInterleave.h"
#include "framework/BlockSteps.h"

CEncAmr::CEncAmr(const char* outputName)
    : CEncoder(outputName),
      speech(std::make_unique<int16_t[]>(static_cast<size_t>(kMaxFrames * kAmrFrameSamples))),
      encoded(std::make_unique<uint8_t[]>(static_cast<size_t>(kMaxFrames * kAmrMaxFrameBytes))) {}

bool CEncAmr::Open(const AmrParams& amr) {
    // Everything that can refuse comes before the output is created, so a
    // refused start leaves an existing file as it was.
    if (amr.nMode < MR475 || amr.nMode > MR122)
        return Fail(ResultCode::InvalidEncodingParameters);
    mode = amr.nMode;
    format = PcmFormat(kAmrSampleRate, 1, 16);
    codec.reset(Encoder_Interface_init(amr.bDTX ? 1 : 0));
    if (!codec)
        return Fail(ResultCode::AmrInitFailed);
    if (!CreateOutput())
        return false;
    WriteBytes(kAmrMagic, sizeof kAmrMagic);
    return Succeed();
}

void CEncAmr::Step() {
    const int32_t available = steps::FramesToTake(*this);
    if (available < kAmrFrameSamples) {
        // Fewer than a frame at the end are dropped, not padded.
        if (available > 0 && steps::InputsExhausted(in))
            state = Finished;
        return;
    }
    const int32_t frames = std::min(available / kAmrFrameSamples, kMaxFrames);
    ReadPcm16(in.left, this, frames * kAmrFrameSamples, speech.get());
    size_t bytes = 0;
    for (int32_t f = 0; f < frames; ++f) {
        // With DTX the codec answers silence with short descriptor and
        // no-data frames; they are stored as they come.
        const int n = Encoder_Interface_Encode(
            codec.get(), static_cast<Mode>(mode),
            speech.get() + static_cast<size_t>(f) * kAmrFrameSamples, encoded.get() + bytes, 0);
        if (n > 0)
            bytes += static_cast<size_t>(n);
    }
    WriteBytes(encoded.get(), bytes);
}

void CEncAmr::Finish() {
    // The frames still in the stream's buffer must reach the disk here, where
    // a failure can be recorded.
    if (file && std::fflush(file.get()) != 0)
        NoteWriteFailure();
}
