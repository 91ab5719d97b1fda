#include "encoders/CEncMp3.h"

#include <algorithm>
#include <cstdint>

#include "engine/PcmInterleave.h"
#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"

static_assert(CEncMp3::kOutputBytes == 24640);

void LameCloser::operator()(lame_global_flags* handle) const { lame_close(handle); }

CEncMp3::CEncMp3(const char* outputName)
    : CEncoder(outputName), left(std::make_unique<short[]>(kMaxFrames)),
      right(std::make_unique<short[]>(kMaxFrames)),
      output(std::make_unique<unsigned char[]>(kOutputBytes)) {}

bool CEncMp3::Open(const Mp3Params& mp3) {
    // MPEG audio has no rate below 8 kHz, and LAME's own resampler aborts
    // the process on inputs far below it.
    if (mp3.nSamplesPerSec < kMinRate)
        return Fail(ResultCode::ConversionNotPossible);
    if (!SetUp(mp3, mp3.nSamplesPerSec, 0))
        return Fail(ResultCode::ConversionNotPossible);
    uint32_t rate = mp3.nSamplesPerSec;
    // Asked for a rate MP3 cannot carry, LAME writes the nearest it can. The
    // chain would first resample the input to the rate asked (at 2^31 Hz
    // that costs a minute a second) only for LAME to resample it again: it
    // resamples once, straight to the rate LAME writes. An input already at
    // the rate asked keeps LAME's own resampling.
    const bool mpegRate = std::ranges::find(kRates, rate) != std::end(kRates);
    if (!mpegRate && mp3.nInputSamplesPerSec != 0 && mp3.nInputSamplesPerSec != rate) {
        rate = static_cast<uint32_t>(lame_get_out_samplerate(lame.get()));
        if (!SetUp(mp3, rate, rate))
            return Fail(ResultCode::ConversionNotPossible);
    }
    format = PcmFormat(rate, mp3.nChannels, 16);
    // Only once LAME has taken the parameters: a refused start leaves the
    // output as it was.
    if (!CreateOutput())
        return false;
    // The ID3v2 tag goes in front of the first frame, LAME's Info frame.
    WriteBytes(headerTags.id3v2.data(), headerTags.id3v2.size());
    streamStart = std::ftell(file.get());
    encoding = true;
    return Succeed();
}

Mp3Params CEncMp3::Written(const Mp3Params& mp3) {
    Mp3Params written = mp3;
    CEncMp3 probe(nullptr);
    if (mp3.nSamplesPerSec < kMinRate || !probe.SetUp(mp3, mp3.nSamplesPerSec, 0))
        return written;
    lame_global_flags* gf = probe.lame.get();
    written.nSamplesPerSec = static_cast<uint32_t>(lame_get_out_samplerate(gf));
    written.nBitrate =
        static_cast<uint32_t>(mp3.bVBR ? lame_get_VBR_max_bitrate_kbps(gf) : lame_get_brate(gf));
    return written;
}

bool CEncMp3::SetUp(const Mp3Params& mp3, uint32_t inputRate, uint32_t outputRate) {
    lame.reset(lame_init());
    if (!lame)
        return false;
    lame_global_flags* gf = lame.get();
    lame_set_num_channels(gf, mp3.nChannels);
    // A rate LAME refuses here (0, or beyond its int) would silently leave
    // its default of 44.1 kHz in force, and the audio would come out at the
    // wrong speed.
    if (inputRate > static_cast<uint32_t>(INT32_MAX) ||
        lame_set_in_samplerate(gf, static_cast<int>(inputRate)) != 0)
        return false;
    if (outputRate != 0)
        lame_set_out_samplerate(gf, static_cast<int>(outputRate));
    // Given in VBR mode too.
    lame_set_brate(gf, static_cast<int>(mp3.nBitrate));
    lame_set_mode(gf, mp3.nChannels == 1 ? MONO : mp3.bJointStereo ? JOINT_STEREO : STEREO);
    lame_set_quality(gf, 5);
    if (mp3.bVBR) {
        lame_set_VBR(gf, vbr_rh);
        lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(mp3.nBitrate));
    } else {
        lame_set_VBR(gf, vbr_off);
    }
    // LAME reserves the first frame for its Info/Xing tag (frame count,
    // seek table, encoder delay and padding); Finish() fills it, so players
    // know a VBR file's length and trim the codec's delay exactly.
    lame_set_bWriteVbrTag(gf, 1);
    return lame_init_params(gf) >= 0;
}

void CEncMp3::Step() {
    const int32_t available = steps::FramesToTake(*this);
    if (available < 1)
        return;
    // The staging arrays hold one producer buffer; anything beyond waits
    // for the next pass.
    const int32_t frames = std::min(available, kMaxFrames);
    ReadPcm16(in.left, this, frames, left.get());
    if (in.right)
        ReadPcm16(in.right, this, frames, right.get());
    const int bytes = lame_encode_buffer(lame.get(), left.get(), in.right ? right.get() : nullptr,
                                         frames, output.get(), kOutputBytes);
    if (bytes > 0)
        WriteBytes(output.get(), static_cast<size_t>(bytes));
}

void CEncMp3::Finish() {
    // The encoder is flushed exactly once.
    if (!encoding)
        return;
    encoding = false;
    const int bytes = lame_encode_flush(lame.get(), output.get(), kOutputBytes);
    if (bytes > 0)
        WriteBytes(output.get(), static_cast<size_t>(bytes));
    WriteInfoTag();
    if (file && std::fflush(file.get()) != 0)
        NoteWriteFailure();
}

void CEncMp3::WriteInfoTag() {
    if (!file || WriteFailed())
        return;
    // What is buffered goes out first, so a full disk shows as such and not
    // as a stream that cannot seek.
    if (std::fflush(file.get()) != 0) {
        NoteWriteFailure();
        return;
    }
    // A pipe or a device cannot go back: the reserved frame stays blank there,
    // which decoders take for one frame of silence.
    const long end = std::ftell(file.get());
    if (end < 0 || std::fseek(file.get(), streamStart, SEEK_SET) != 0) {
        std::clearerr(file.get());
        return;
    }
    const size_t tagBytes = lame_get_lametag_frame(lame.get(), output.get(), kOutputBytes);
    if (tagBytes > 0 && tagBytes <= static_cast<size_t>(kOutputBytes))
        WriteBytes(output.get(), tagBytes);
    if (std::fseek(file.get(), end, SEEK_SET) != 0)
        NoteWriteFailure();
}
