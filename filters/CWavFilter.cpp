#include "filters/CWavFilter.h"

#include "framework/BlockSteps.h"

float GainForVolume(int32_t percent) {
    return static_cast<float>(static_cast<double>(percent) * static_cast<double>(0.01f));
}

CWavFilter::CWavFilter(const WAVEFORMATEX& decoderFormat, int32_t outputChannels,
                       int32_t volumePercent, int32_t /*selectionBeginMs*/,
                       int32_t /*selectionEndMs*/)
    : inputFormat(decoderFormat), outChannels(outputChannels),
      convertChannels(decoderFormat.nChannels != outputChannels),
      gain(GainForVolume(volumePercent)) {}

void CWavFilter::Reset() {
    if (!steps::ConnectInputs(this, inLeft, inRight, StereoIn()))
        return;
    if (!StereoOut())
        outRight = nullptr;
    if (!outLeft || (StereoOut() && !outRight))
        return;
    steps::PrepareOutputs(outLeft, outRight);
    state = ResetDone;
}

void CWavFilter::Process() {
    const int32_t available = steps::FramesAvailable(inLeft, inRight, this);
    if (available < 1) {
        if (steps::InputsExhausted(inLeft, inRight))
            steps::FinishProducer(*this, outLeft, outRight);
        return;
    }
    const int32_t n = std::min(available, steps::FramesWanted(outLeft, outRight));
    if (n < 1)
        return;

    if (gain == 1.0f && !convertChannels) {
        // Unity gain, same channels: the samples pass unchanged.
        steps::TransferSamples(inLeft, this, n, 0, outLeft, n);
        if (inRight)
            steps::TransferSamples(inRight, this, n, 0, outRight, n);
        return;
    }
    // Contiguous copies of the step's input let the loops below vectorise.
    leftIn.resize(static_cast<size_t>(n));
    steps::ReadSamples(inLeft, this, leftIn.data(), n);
    if (StereoIn()) {
        rightIn.resize(static_cast<size_t>(n));
        steps::ReadSamples(inRight, this, rightIn.data(), n);
    }

    if (StereoIn() && !StereoOut()) {
        // Products in double, each result rounded once to float when stored.
        const double half = static_cast<double>(gain) * 0.5;
        const float* left = leftIn.data();
        const float* right = rightIn.data();
        steps::ProduceSegments(outLeft, n, [&](float* dst, int32_t first, int32_t count) {
            for (int32_t i = 0; i < count; ++i)
                dst[i] = static_cast<float>(
                    (static_cast<double>(left[first + i]) + right[first + i]) * half);
        });
        return;
    }
    // Stereo to stereo scales each side; mono feeds one or both outputs.
    Scale(leftIn.data(), outLeft, n);
    if (StereoOut())
        Scale(StereoIn() ? rightIn.data() : leftIn.data(), outRight, n);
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
