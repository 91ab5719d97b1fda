#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <soxr-lsr.h>

#include "framework/SBlock.h"
#include "framework/SBuffer.h"
#include "framework/SPendingFrames.h"

// Output floats of the library area for a ratio: 8192 (two buffers' worth)
// or trunc(8192 x ratio + 1000) with the sum rounded to float, the larger.
int32_t ResamplerOutputFloats(float ratio);

// Input frames one library call takes: a buffer's worth (4096) up to a ratio
// of 256; above it fewer, so that the output area keeps its size at 256
// (8 MB) whatever the ratio.
int32_t ResamplerInputFrames(float ratio);

// Owns one libsamplerate converter state.
struct SrcStateDeleter {
    // Out of line: a header that holds one then needs no link to the library.
    void operator()(SRC_STATE* state) const;
};
using SrcStatePtr = std::unique_ptr<SRC_STATE, SrcStateDeleter>;

// Changes the sample rate by `ratio` (output rate / input rate) with the
// library's fastest sinc converter. Channel count is the sink's (1 to 8).
class CResampler : public SBlock {
  public:
    // One library call takes at most one buffer per channel: 4096 frames.
    static constexpr int32_t kInputFloats = 8192;
    // Input is taken only while fewer than a buffer's worth of output frames
    // wait in `pending`, so upsampling cannot pile up output in memory when
    // the sink is slower than the decoder.
    static constexpr int32_t kPendingFrameLimit = 4096;
    // Ratios from which the area stops growing, and the reach either way.
    // Upwards one input frame per call must fit the area, and the library
    // crawls for minutes somewhere above 400000; 192000 takes 1 Hz to the
    // highest common rate. Downwards the library's own API stops at 256.
    static constexpr float kAreaRatioLimit = 256.0f;
    static constexpr double kMaxUpsampling = 192000.0;
    static constexpr double kMaxDownsampling = 256.0;

    // Whether a run from one rate to the other is within the reach above.
    static bool WithinReach(uint32_t from, uint32_t to);

    int channels = 1;
    float ratio = 1.0f;
    std::unique_ptr<float[]> inputArea;
    int32_t inputFrames = 0;  // taken per library call
    int32_t outputFloats = 0; // size of outputArea
    std::unique_ptr<float[]> outputArea;
    SrcStatePtr converter;
    SRC_DATA srcData{};
    bool inputEnded = false;
    bool libraryHolding = false; // the last call filled the output area

    CResampler(float ratio, int channels);

    void Process() override;
    void Reset() override;

    // Output floats made by the library and not yet written out.
    size_t PendingFloats() const { return static_cast<size_t>(pending.Size()) * Channels(); }
    // The library refused to make a converter or to convert: the block
    // aborted the run, and the job ends with an error.
    bool Failed() const { return failed; }

  private:
    int Channels() const { return channels; }
    void CallLibrary();
    void TakeInput(int32_t frames);
    void Abort();

    SPendingFrames pending;
    bool failed = false;
};
