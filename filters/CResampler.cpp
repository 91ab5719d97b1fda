#include "filters/CResampler.h"

#include <algorithm>

#include "framework/BlockSteps.h"

int32_t ResamplerOutputFloats(float ratio) {
    const float wanted = static_cast<float>(8192.0 * static_cast<double>(ratio) + 1000.0);
    return wanted > 8192.0f ? static_cast<int32_t>(wanted) : 8192;
}

CResampler::CResampler(float resampleRatio, bool twoChannels)
    : stereo(twoChannels), ratio(resampleRatio), inputArea(std::make_unique<float[]>(kInputFloats)),
      outputFloats(ResamplerOutputFloats(resampleRatio)),
      outputArea(std::make_unique<float[]>(static_cast<size_t>(outputFloats))) {
    srcData.data_in = inputArea.get();
    srcData.data_out = outputArea.get();
    srcData.output_frames = outputFloats / Channels();
    srcData.src_ratio = ratio;
}

void CResampler::Reset() {
    if (!steps::ConnectInputs(this, inLeft, inRight, stereo))
        return;
    if (!stereo)
        outRight = nullptr;
    if (!outLeft || (stereo && !outRight))
        return;
    steps::PrepareOutputs(outLeft, outRight);
    int error = 0; // a failed state shows as a failing src_process later
    converter.reset(src_new(SRC_SINC_FASTEST, Channels(), &error));
    state = ResetDone;
}

void CResampler::Drain() {
    const size_t waiting = PendingFloats();
    if (waiting == 0)
        return;
    const size_t room = static_cast<size_t>(steps::FramesWanted(outLeft, outRight)) * Channels();
    const size_t m = std::min(waiting, room);
    const auto frames = static_cast<int32_t>(m / Channels());
    if (frames < 1)
        return;
    const float* from = pending.data() + pendingHead;
    if (stereo) {
        steps::Produce(outLeft, frames, [&](int32_t k) { return from[2 * k]; });
        steps::Produce(outRight, frames, [&](int32_t k) { return from[2 * k + 1]; });
    } else {
        steps::WriteSamples(outLeft, from, frames);
    }
    pendingHead += m;
    if (pendingHead == pending.size()) {
        pending.clear();
        pendingHead = 0;
    }
}

void CResampler::CallLibrary() {
    // A failing call (or a converter that could not be made) drops its input.
    if (!converter || src_process(converter.get(), &srcData) != 0)
        return;
    // The output area always holds what 4096 input frames make, so the
    // library takes the whole input and input_frames_used is not needed.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingHead));
    pendingHead = 0;
    const float* produced = outputArea.get();
    pending.insert(pending.end(), produced, produced + srcData.output_frames_gen * Channels());
}

void CResampler::TakeInput(int32_t frames) {
    float* area = inputArea.get();
    if (stereo) {
        steps::Consume(inLeft, this, frames, [&](int32_t i, float x) { area[2 * i] = x; });
        steps::Consume(inRight, this, frames, [&](int32_t i, float x) { area[2 * i + 1] = x; });
    } else {
        steps::ReadSamples(inLeft, this, area, frames);
    }
    srcData.input_frames = frames;
    CallLibrary();
}

void CResampler::Process() {
    if (inputEnded) {
        Drain();
        // Finish only once the library's tail has reached the outputs.
        if (PendingFloats() == 0)
            steps::FinishProducer(*this, outLeft, outRight);
        return;
    }
    if (PendingFloats() >= static_cast<size_t>(kPendingFrameLimit) * Channels()) {
        Drain();
        return;
    }
    const int32_t available =
        std::min(steps::FramesAvailable(inLeft, inRight, this), kInputFloats / 2);
    if (available > 0) {
        TakeInput(available);
        Drain();
        return;
    }
    if (!steps::InputsExhausted(inLeft, inRight))
        return;
    srcData.input_frames = 0;
    srcData.end_of_input = 1;
    CallLibrary();
    Drain();
    inputEnded = true;
}
