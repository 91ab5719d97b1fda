#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "decoders/Mp3HeaderScan.h"
#include "decoders/PartResampler.h"
#include "engine/ReadingMode.h"
#include "engine/ResultCode.h"
#include "framework/SPendingFrames.h"

// What an MPEG audio decoder makes of its frames once they are decoded,
// whichever library decodes them: extended reading of a file with a LAME
// tag drops the encoder's delay and padding; frames at a rate other than
// the stream's first are resampled to it.
class Mp3Gapless {
  public:
    // Where decoding starts and how long the output lasts, from the scan:
    // extended reading seeks `file` behind the tag frame (which decodes as a
    // frame of silence) and takes the duration its samples give.
    ResultCode Start(FILE* file, const Mp3HeaderScan& scan, ReadingMode reading,
                     int32_t& durationMs);

    // One decoded frame of `count` samples at `rate`: fill(first, left,
    // right, n) stores its samples first..first+n (right null for mono),
    // into `pending` or, where nothing waits there, straight into `out`.
    // The padding is held back until the stream is seen to end where the
    // tag says (then it is dropped): a stream cut short gives it, one that
    // goes on (files joined end to end) drops it and gives all that
    // follows. False when the resampling library fails.
    template <class Fill>
    bool Add(SPendingFrames& pending, const ChannelPair& out, uint32_t rate, uint64_t count,
             Fill&& fill);

    // The end of the input: a cut stream's held samples, and what the
    // resampler still holds. False when the library fails.
    bool End(SPendingFrames& pending);

    // What extended reading gives of a stream that ends where its LAME tag
    // says; none for any other.
    std::optional<uint64_t> ExactSamples() const { return exactSamples; }

  private:
    uint32_t streamRate = 0;
    std::optional<uint64_t> exactSamples;
    bool gapless = false;
    uint64_t skipFrames = 0;
    uint64_t framesLeft = 0;
    uint64_t tagFramesLeft = 0; // audio frames the tag still promises
    std::vector<float> paddingLeft, paddingRight;
    std::optional<PartResampler> parts;
    std::vector<float> partLeft, partRight;
};

template <class Fill>
bool Mp3Gapless::Add(SPendingFrames& pending, const ChannelPair& out, uint32_t rate, uint64_t count,
                     Fill&& fill) {
    const bool stereo = out.IsStereo();
    uint64_t first = 0;
    uint64_t held = 0; // behind the source's samples: padding, or a cut stream's end
    if (gapless) {
        first = std::min(skipFrames, count);
        skipFrames -= first;
        count -= first;
        if (tagFramesLeft > 0) {
            --tagFramesLeft;
            held = count - std::min(count, framesLeft);
            count -= held;
            framesLeft -= count;
        } else {
            // The stream goes on past the frames its tag counts: the first
            // file ends exactly, and the rest is given as it decodes.
            paddingLeft.clear();
            paddingRight.clear();
            gapless = false;
        }
    }
    pending.SetStereo(stereo);
    if (rate == streamRate) {
        const bool flushed = parts->Flush(pending);
        pending.AppendOrGive(out, static_cast<int32_t>(count),
                             [&](int32_t at, float* l, float* r, int32_t n) {
                                 fill(first + static_cast<uint64_t>(at), l, r, n);
                             });
        if (held > 0) {
            const size_t at = paddingLeft.size();
            paddingLeft.resize(at + held);
            paddingRight.resize(stereo ? at + held : 0);
            fill(first + count, paddingLeft.data() + at,
                 stereo ? paddingRight.data() + at : nullptr, static_cast<int32_t>(held));
        }
        return flushed;
    }
    const auto n = static_cast<int32_t>(count);
    partLeft.resize(count);
    partRight.resize(count);
    fill(first, partLeft.data(), stereo ? partRight.data() : nullptr, n);
    return parts->Append(pending, rate, partLeft.data(), stereo ? partRight.data() : nullptr, n);
}
