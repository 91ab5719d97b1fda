#include "decoders/Mp3Gapless.h"

#include <algorithm>

namespace {

// What extended reading will give, in samples at the stream's rate: the
// source's samples where the stream ends as its LAME tag says; otherwise
// the frames it meets, a tag's count trusted only for the frames it covers.
// Nothing for a free-format stream, whose frames cannot be walked.
std::optional<uint64_t> ExtendedSamples(FILE* file, const Mp3HeaderScan& scan) {
    if (scan.lameTag && Mp3EndsWhereTagSays(file, scan))
        return Mp3GaplessSamples(scan);
    Mp3FrameWalk walk;
    if (!WalkMp3Frames(file, scan, scan.lameTag ? scan.tagFrameEnd : scan.firstFrame, kMp3WalkBytes,
                       walk))
        return std::nullopt;
    if (!scan.lameTag)
        return walk.samples;
    if (walk.frames == scan.tagFrames)
        return Mp3GaplessSamples(scan);
    if (walk.frames > scan.tagFrames) {
        // Joined: the first file exactly, then every frame behind it.
        const uint64_t tagged = uint64_t{scan.tagFrames} * scan.samplesPerFrame;
        return Mp3GaplessSamples(scan) + walk.samples - std::min(walk.samples, tagged);
    }
    // Cut short: every sample behind the delays in front.
    const uint64_t front = uint64_t{scan.encoderDelay} + kMp3DecoderDelay;
    return walk.samples - std::min(walk.samples, front);
}

} // namespace

ResultCode Mp3Gapless::Start(FILE* file, const Mp3HeaderScan& scan, ReadingMode reading,
                             int32_t& durationMs) {
    streamRate = scan.format.nSamplesPerSec;
    durationMs = scan.durationMs;
    if (reading == ReadingMode::Extended) {
        if (scan.lameTag && Mp3EndsWhereTagSays(file, scan))
            exactSamples = Mp3GaplessSamples(scan);
        if (const auto samples = ExtendedSamples(file, scan))
            durationMs =
                static_cast<int32_t>(std::min<uint64_t>(*samples * 1000 / streamRate, INT32_MAX));
        const uint64_t start = scan.lameTag ? scan.tagFrameEnd : scan.audioStart;
        if (fseeko(file, static_cast<off_t>(start), SEEK_SET) != 0)
            return ResultCode::InvalidHeader;
    }
    if (reading == ReadingMode::Extended && scan.lameTag) {
        gapless = true;
        skipFrames = uint64_t{scan.encoderDelay} + kMp3DecoderDelay;
        framesLeft = Mp3GaplessSamples(scan);
        tagFramesLeft = scan.tagFrames;
    }
    parts.emplace(streamRate, scan.format.nChannels == 2);
    return ResultCode::Success;
}

bool Mp3Gapless::End(SPendingFrames& pending) {
    // Short of the frames its tag counts, the stream was cut: its last
    // samples are sound, not padding.
    if (tagFramesLeft > 0 && !paddingLeft.empty())
        pending.Append(static_cast<int32_t>(paddingLeft.size()),
                       [&](float* l, float* r, int32_t n) {
                           std::copy_n(paddingLeft.data(), n, l);
                           if (r)
                               std::copy_n(paddingRight.data(), n, r);
                       });
    return parts->Flush(pending);
}
