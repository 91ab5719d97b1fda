#include "filters/CWavFilter.h"

#include "framework/BlockSteps.h"

float GainForVolume(int32_t percent) {
    return static_cast<float>(static_cast<double>(percent) * static_cast<double>(0.01f));
}

CWavFilter::CWavFilter(const WAVEFORMATEX& decoderFormat, int32_t outputChannels,
                       int32_t volumePercent)
    : inputFormat(decoderFormat), outChannels(outputChannels),
      convertChannels(decoderFormat.nChannels != outputChannels),
      gain(GainForVolume(volumePercent)) {}

void CWavFilter::Reset() { steps::ResetFilter(*this, StereoIn(), StereoOut()); }

void CWavFilter::Process() {
    const int32_t available = steps::FramesToTake(*this);
    if (available < 1)
        return;
    const int32_t n = std::min(available, steps::FramesWanted(out));
    if (n < 1)
        return;

    if (gain == 1.0f && !convertChannels) {
        // Unity gain, same channels: the samples pass unchanged.
        steps::TransferSamples(in.left, this, n, 0, out.left, n);
        if (in.right)
            steps::TransferSamples(in.right, this, n, 0, out.right, n);
        return;
    }
    // Contiguous copies of the step's input let the loops below vectorise.
    leftIn.resize(static_cast<size_t>(n));
    steps::ReadSamples(in.left, this, leftIn.data(), n);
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
