#include "decoders/CDecMp3Mpg123.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "decoders/Mp3HeaderScan.h"
#include "framework/BlockSteps.h"

namespace {

// Floats at every rate in the stream's own layout: a mono frame in a stereo
// stream comes out on both sides, as libmad's does. Our own code reads the
// LAME tag and trims, so libmpg123 decodes the tag frame and every sample
// (the first is skipped by seeking past it); junk is skipped however long.
bool Configure(mpg123_handle* handle, int channels) {
    const long layout = channels == 2 ? MPG123_STEREO : MPG123_MONO;
    if (mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0) !=
            MPG123_OK ||
        mpg123_param(handle, MPG123_ADD_FLAGS,
                     MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_IGNORE_INFOFRAME |
                         MPG123_SKIP_ID3V2,
                     0) != MPG123_OK ||
        mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0) != MPG123_OK ||
        mpg123_format_none(handle) != MPG123_OK)
        return false;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        if (mpg123_format(handle, rates[i], layout, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return false;
    return mpg123_open_feed(handle) == MPG123_OK;
}

} // namespace

CDecMp3Mpg123::CDecMp3Mpg123(const char* inputName) : CDecMp3(inputName, ReadingMode::Extended) {}

bool CDecMp3Mpg123::Open() {
    return OpenOnce([this] {
        try {
            input = std::make_unique<uint8_t[]>(kInputBytes);
        } catch (const std::bad_alloc&) {
            return ResultCode::Unrecognized;
        }
        if (!decoder.get())
            return ResultCode::Unrecognized;
        if (const ResultCode started = StartStream(); started != ResultCode::Success)
            return started;
        frameRate = format.nSamplesPerSec;
        frameChannels = format.nChannels;
        return Configure(decoder.get(), format.nChannels) ? ResultCode::Success
                                                          : ResultCode::Unrecognized;
    });
}

bool CDecMp3Mpg123::Feed() {
    const size_t got = std::fread(input.get(), 1, kInputBytes, file.get());
    return got > 0 && mpg123_feed(decoder.get(), input.get(), got) == MPG123_OK;
}

void CDecMp3Mpg123::Step() {
    if (pending.StepSpent(out))
        return;
    if (ended) {
        steps::FinishProducer(*this);
        return;
    }
    const int status = mpg123_framebyframe_next(decoder.get());
    if (status == MPG123_NEED_MORE || status == MPG123_DONE) {
        if (status == MPG123_DONE || !Feed())
            EndStream();
        return;
    }
    if (status == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(decoder.get(), &rate, &channels, &encoding) != MPG123_OK ||
            encoding != MPG123_ENC_FLOAT_32) {
            EndStream();
            return;
        }
        frameRate = static_cast<uint32_t>(rate);
        frameChannels = channels;
    } else if (status != MPG123_OK) {
        // A damaged frame is skipped; a stream that fails on every frame ends.
        if (++errorsInARow > kMaxReadErrorsInARow)
            EndStream();
        return;
    }
    errorsInARow = 0;
    DecodeFrame();
    pending.Drain(out);
}

void CDecMp3Mpg123::DecodeFrame() {
    // A tag frame behind sound (the next file's, in files joined end to end)
    // is no sound either.
    unsigned long header = 0;
    unsigned char* body = nullptr;
    size_t bodyBytes = 0;
    if (audioFrames > 0 &&
        mpg123_framedata(decoder.get(), &header, &body, &bodyBytes) == MPG123_OK) {
        uint8_t start[48] = {static_cast<uint8_t>(header >> 24), static_cast<uint8_t>(header >> 16),
                             static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
        const size_t copied = std::min(bodyBytes, sizeof start - 4);
        std::memcpy(start + 4, body, copied);
        if (IsMp3TagFrame(start, 4 + copied))
            return;
    }
    off_t number = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    if (mpg123_framebyframe_decode(decoder.get(), &number, &audio, &bytes) != MPG123_OK || !audio)
        return;
    ++audioFrames;
    const auto* samples = reinterpret_cast<const float*>(audio);
    const size_t channels = static_cast<size_t>(frameChannels);
    const uint64_t count = bytes / (sizeof(float) * channels);
    auto fill = [samples, channels](uint64_t first, float* left, float* right, int32_t n) {
        const float* from = samples + first * channels;
        if (channels == 1) {
            std::copy_n(from, n, left);
            if (right)
                std::copy_n(from, n, right);
            return;
        }
        for (int32_t i = 0; i < n; ++i) {
            left[i] = from[2 * i];
            if (right)
                right[i] = from[2 * i + 1];
        }
    };
    // A library that fails ends the stream here.
    if (!trim.Add(pending, out, frameRate, count, fill))
        ended = true;
}
