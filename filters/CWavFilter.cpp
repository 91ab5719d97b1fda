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

    // Products in double, each result rounded once to float when stored.
    const double g = gain;
    if (StereoIn() && !StereoOut()) {
        const double half = g * 0.5;
        const int32_t leftStart = inLeft->Read(n, this);
        const int32_t rightStart = inRight->Read(n, this);
        const float* left = inLeft->data.get();
        const float* right = inRight->data.get();
        steps::Produce(outLeft, n, [&](int32_t i) {
            const double l = left[static_cast<uint32_t>(leftStart + i) & inLeft->mask];
            const double r = right[static_cast<uint32_t>(rightStart + i) & inRight->mask];
            return static_cast<float>((l + r) * half);
        });
        return;
    }

    // Stereo to stereo scales each side; mono feeds one or both outputs.
    const int32_t leftStart = inLeft->Read(n, this);
    const float* left = inLeft->data.get();
    auto scaledLeft = [&](int32_t i) {
        return static_cast<float>(left[static_cast<uint32_t>(leftStart + i) & inLeft->mask] * g);
    };
    steps::Produce(outLeft, n, scaledLeft);
    if (!StereoOut())
        return;
    if (!StereoIn()) {
        steps::Produce(outRight, n, scaledLeft);
        return;
    }
    const int32_t rightStart = inRight->Read(n, this);
    const float* right = inRight->data.get();
    steps::Produce(outRight, n, [&](int32_t i) {
        return static_cast<float>(right[static_cast<uint32_t>(rightStart + i) & inRight->mask] * g);
    });
}
