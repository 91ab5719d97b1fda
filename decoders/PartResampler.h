#pragma once
#include <cstdint>
#include <vector>

#include "filters/CResampler.h"
#include "framework/SPendingFrames.h"

// A stream whose later part has another rate than its first (a chained Ogg,
// an ADTS or MPEG audio stream whose frames change rate) would come out at
// the wrong speed, its format being fixed when it opens: each such part is
// resampled to the first part's rate on its way to the decoder's pending
// frames, as ffmpeg does. A part at the stream's own rate passes unchanged.
class PartResampler {
  public:
    PartResampler(uint32_t streamRate, bool stereo) : streamRate(streamRate), stereo(stereo) {}

    // Appends `frames` frames at `rate` (`right` null for a mono stream) to
    // `pending`, at the stream's rate. False when the library fails.
    bool Append(SPendingFrames& pending, uint32_t rate, const float* left, const float* right,
                int32_t frames);
    // The end of the stream: what the converter still holds for the last
    // part. Nothing when that part was at the stream's rate.
    bool Flush(SPendingFrames& pending);
    // A part at another rate is being converted.
    bool Converting() const { return converter != nullptr; }

  private:
    bool Convert(SPendingFrames& pending, long frames, bool end);

    uint32_t streamRate;
    bool stereo;
    uint32_t partRate = 0; // the converter's input rate; 0: none made
    SrcStatePtr converter;
    std::vector<float> input;  // interleaved
    std::vector<float> output; // interleaved
};
