#include "decoders/CDecAmr.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"

CDecAmr::CDecAmr(const char* inputName)
    : CDecoder(inputName),
      pcm(std::make_unique<int16_t[]>(static_cast<size_t>(kMaxFrames * kAmrFrameSamples))) {}

bool CDecAmr::Open() {
    return OpenOnce([this] {
        decoderState.reset(Decoder_Interface_init());
        if (!decoderState)
            return ResultCode::AmrInitFailed;
        char magic[sizeof kAmrMagic];
        if (std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic ||
            std::memcmp(magic, kAmrMagic, sizeof magic) != 0)
            return ResultCode::InvalidHeader;
        format = PcmFormat(kAmrSampleRate, 1, 16);
        const int64_t length = std::max<int64_t>(0, StreamSize(file.get()));
        payloadSize = std::max<int64_t>(0, length - static_cast<int64_t>(sizeof kAmrMagic));
        // 16 bytes per 10 ms: the size of 12.2 kbit/s frames, whatever the
        // file really holds.
        durationMs = static_cast<int32_t>(std::min<int64_t>(payloadSize * 10 / 16, INT32_MAX));
        return ResultCode::Success;
    });
}

bool CDecAmr::ReadFrame() {
    FILE* in = file.get();
    const int header = std::getc(in);
    if (header == EOF)
        return false;
    frame[0] = static_cast<uint8_t>(header);
    const size_t wanted = kAmrPayloadBytes[static_cast<size_t>(AmrFrameType(frame[0]))];
    const size_t got = std::fread(frame + 1, 1, wanted, in);
    // A frame cut short by the end of the file is decoded with zero bits in
    // place of the missing ones, never with what the previous frame left.
    std::fill(frame + 1 + got, frame + sizeof frame, uint8_t{0});
    bytesRead += static_cast<int64_t>(got) + 1;
    return true;
}

void CDecAmr::Step() {
    // Only whole frames, and only as many as the output takes now: nothing
    // is ever held back between steps.
    const int32_t frames = std::min(out.left->GetFree() / kAmrFrameSamples, kMaxFrames);
    if (frames < 1)
        return;
    int32_t decoded = 0;
    while (decoded < frames && ReadFrame()) {
        Decoder_Interface_Decode(decoderState.get(), frame,
                                 pcm.get() + static_cast<size_t>(decoded) * kAmrFrameSamples, 0);
        ++decoded;
    }
    if (decoded == 0) {
        steps::FinishProducer(*this);
        return;
    }
    steps::ProduceSegments(out.left, decoded * kAmrFrameSamples,
                           [&](float* dst, int32_t first, int32_t count) {
                               const int16_t* src = pcm.get() + first;
                               for (int32_t i = 0; i < count; ++i)
                                   dst[i] = Pcm16ToFloat(src[i]);
                           });
}

int CDecAmr::GetProgress() {
    if (!IsOpened())
        return 0;
    // A file of only the magic has nothing left to read.
    if (payloadSize <= 0)
        return 100;
    const double percent =
        static_cast<double>(bytesRead) / static_cast<double>(payloadSize) * 100.0;
    return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

int CDecAmr::GetDuration() { return EnsureOpened() ? durationMs : 0; }
