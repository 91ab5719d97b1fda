/*
 * Maps the decoder's channels onto the sink's while applying a volume gain, along one of three
 * paths. Unity gain with unchanged channels copies every connected input straight through. When
 * either side is wider than stereo, a ChannelMatrix weights each output as a sum of all inputs.
 * Otherwise stereo to mono averages the two sides, mono feeds one or both outputs and stereo
 * scales each side. Each Process call handles only as many frames as the inputs hold and the
 * outputs want.
 */
#include "filters/CWavFilter.h"

#include <algorithm>

#include "engine/ChannelLayout.h"
#include "framework/BlockSteps.h"

// The double product keeps the float constant's own value, so the only rounding is the final one
// to float.
float GainForVolume(int32_t percent) {
    return static_cast<float>(static_cast<double>(percent) * static_cast<double>(0.01f));
}

CWavFilter::CWavFilter(const WAVEFORMATEX& decoderFormat, int32_t outputChannels,
                       int32_t volumePercent, uint32_t inputMask, uint32_t outputMask)
    : inputFormat(decoderFormat), outChannels(outputChannels),
      convertChannels(decoderFormat.nChannels != outputChannels),
      gain(GainForVolume(volumePercent)) {
    // Mono and stereo keep their own rules; only a wider side mixes.
    if (decoderFormat.nChannels > 2 || outputChannels > 2) {
        // Whether channels are converted then rests on the matrix: a wide layout mapped onto the
        // same layout passes unchanged at unity gain.
        matrix.emplace(LayoutFor(decoderFormat.nChannels, inputMask),
                       LayoutFor(outputChannels, outputMask));
        convertChannels = !matrix->IsIdentity();
    }
}

// The matrix path resets with the real channel counts; the narrow path resets from the stereo
// flags.
void CWavFilter::Reset() {
    if (matrix)
        steps::ResetFilter(*this, static_cast<int>(inputFormat.nChannels), outChannels);
    else
        steps::ResetFilter(*this, StereoIn(), StereoOut());
}

void CWavFilter::Process() {
    const int32_t available = steps::FramesToTake(*this);
    if (available < 1)
        return;
    // With nothing available or nothing wanted, the step returns before reading any input.
    const int32_t n = std::min(available, steps::FramesWanted(out));
    if (n < 1)
        return;

    if (PassesUnchanged()) {
        steps::TransferSamples(in.left, this, n, 0, out.left, n);
        // Stops at the first unconnected input channel.
        for (int c = 1; c < kMaxChannels && in[c]; ++c)
            steps::TransferSamples(in[c], this, n, 0, out[c], n);
        return;
    }
    if (matrix) {
        Mix(n);
        return;
    }
    // Contiguous copies of the step's input let the loops below vectorise.
    leftIn.resize(static_cast<size_t>(n));
    steps::ReadSamples(in.left, this, leftIn.data(), n);
    // rightIn is filled only for stereo input; a mono input reuses leftIn for both outputs below.
    if (StereoIn()) {
        rightIn.resize(static_cast<size_t>(n));
        steps::ReadSamples(in.right, this, rightIn.data(), n);
    }

    if (StereoIn() && !StereoOut()) {
        // Products in double, each result rounded once to float when stored.
        const double half = static_cast<double>(gain) * 0.5;
        const float* left = leftIn.data();
        const float* right = rightIn.data();
        steps::ProduceSegments(out.left, n, [&](float* dst, int32_t first, int32_t count) {
            for (int32_t i = 0; i < count; ++i)
                dst[i] = static_cast<float>(
                    (static_cast<double>(left[first + i]) + right[first + i]) * half);
        });
        return;
    }
    // Stereo to stereo scales each side; mono feeds one or both outputs.
    Scale(leftIn.data(), out.left, n);
    if (StereoOut())
        Scale(StereoIn() ? rightIn.data() : leftIn.data(), out.right, n);
}

void CWavFilter::Scale(const float* in, SBuffer* out, int32_t n) const {
    // At a gain of exactly 1 the double product is the sample itself.
    if (gain == 1.0f) {
        steps::WriteSamples(out, in, n);
        return;
    }
    const double g = gain;
    steps::ProduceSegments(out, n, [&](float* dst, int32_t first, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            dst[i] = static_cast<float>(static_cast<double>(in[first + i]) * g);
    });
}

void CWavFilter::Mix(int32_t n) {
    // Every input is read into its own contiguous copy first, since each output below draws on all
    // of them.
    for (int c = 0; c < matrix->inputs; ++c) {
        auto& samples = wideIn[static_cast<size_t>(c)];
        samples.resize(static_cast<size_t>(n));
        steps::ReadSamples(in[c], this, samples.data(), n);
    }
    for (int o = 0; o < matrix->outputs; ++o) {
        const auto& row = matrix->gain[static_cast<size_t>(o)];
        steps::ProduceSegments(out[o], n, [&](float* dst, int32_t first, int32_t count) {
            // Each segment starts from silence and accumulates one weighted input at a time.
            std::fill_n(dst, count, 0.0f);
            for (int c = 0; c < matrix->inputs; ++c) {
                // The matrix weight is scaled by the volume, and inputs weighted 0 are skipped.
                // Example: a weight of 0.7071 at gain 0.5 adds 0.3536 of that input.
                const float g = row[static_cast<size_t>(c)] * gain;
                if (g == 0.0f)
                    continue;
                const float* src = wideIn[static_cast<size_t>(c)].data() + first;
                for (int32_t i = 0; i < count; ++i)
                    dst[i] += g * src[i];
            }
        });
    }
}
