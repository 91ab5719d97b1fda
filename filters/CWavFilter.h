#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "filters/ChannelMatrix.h"
#include "framework/SBlock.h"
#include "framework/SBuffer.h"
#include "platform/WaveFormat.h"

// Volume percent to gain: percent x 0.01 with 0.01 as a float constant, the
// product rounded to float (100 gives exactly 1.0). The converter uses the
// same rule for a volume change during playback.
float GainForVolume(int32_t percent);

// Adapts the channel count from the decoder's to the sink's and applies the
// volume. Float in, float out: no clipping, no rate change.
class CWavFilter : public SBlock {
  public:
    WAVEFORMATEX inputFormat{}; // only nChannels is used
    int32_t outChannels = 1;
    bool convertChannels = false;

    // The masks name the layouts on either side; they matter where either
    // side has more than two channels, which the channel matrix then mixes.
    CWavFilter(const WAVEFORMATEX& decoderFormat, int32_t outputChannels, int32_t volumePercent,
               uint32_t inputMask = 0, uint32_t outputMask = 0);

    // A volume change during playback; used from the next step.
    void SetVolume(int32_t percent) { gain = GainForVolume(percent); }
    float Gain() const { return gain; }
    // Unity gain and the same channels: every sample passes unchanged.
    bool PassesUnchanged() const { return gain == 1.0f && !convertChannels; }

    void Process() override;
    void Reset() override;

  private:
    float gain = 1.0f;
    bool StereoIn() const { return inputFormat.nChannels == 2; }
    bool StereoOut() const { return outChannels == 2; }
    void Scale(const float* in, SBuffer* out, int32_t n) const;
    // Beyond stereo: each output a weighted sum of the inputs.
    void Mix(int32_t n);

    std::vector<float> leftIn, rightIn;  // one step's input, contiguous
    std::optional<ChannelMatrix> matrix; // where either side is wider than stereo
    std::array<std::vector<float>, kMaxChannels> wideIn;
};
