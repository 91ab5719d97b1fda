#include "filters/CResampler.h"

#include <algorithm>

#include "framework/BlockSteps.h"

void SrcStateDeleter::operator()(SRC_STATE* state) const { src_delete(state); }

int32_t ResamplerOutputFloats(float ratio) {
    const float wanted = static_cast<float>(8192.0 * static_cast<double>(ratio) + 1000.0);
    return wanted > 8192.0f ? static_cast<int32_t>(wanted) : 8192;
}

int32_t ResamplerInputFrames(float ratio) {
    constexpr int32_t kBufferFrames = CResampler::kInputFloats / 2;
    if (!(ratio > CResampler::kAreaRatioLimit))
        return kBufferFrames;
    return std::max(1, static_cast<int32_t>(kBufferFrames * CResampler::kAreaRatioLimit / ratio));
}

bool CResampler::WithinReach(uint32_t from, uint32_t to) {
    return static_cast<double>(to) <= kMaxUpsampling * from &&
           static_cast<double>(from) <= kMaxDownsampling * to;
}

CResampler::CResampler(float resampleRatio, int channelCount)
    : channels(std::clamp(channelCount, 1, kMaxChannels)), ratio(resampleRatio),
      inputArea(std::make_unique<float[]>(kInputFloats)),
      // The area holds a buffer's worth of stereo; wider layouts take fewer
      // frames a call.
      inputFrames(
          std::min(ResamplerInputFrames(resampleRatio), kInputFloats / std::max(channels, 2))),
      outputFloats(ResamplerOutputFloats(std::min(resampleRatio, kAreaRatioLimit))),
      outputArea(std::make_unique<float[]>(static_cast<size_t>(outputFloats))) {
    srcData.data_in = inputArea.get();
    srcData.data_out = outputArea.get();
    srcData.output_frames = outputFloats / Channels();
    srcData.src_ratio = ratio;
    pending.SetChannels(channels);
}

void CResampler::Reset() {
    if (!steps::ConnectInputs(*this, channels) || !steps::PrepareOutputs(*this, channels))
        return;
    int error = 0;
    converter.reset(src_new(SRC_SINC_FASTEST, Channels(), &error));
    inputEnded = false;
    libraryHolding = false;
    srcData.end_of_input = 0;
    pending.Clear();
    // Reported by the first step, once the run can end with an error. The
    // library spins for ever on a ratio of 0 instead of refusing it.
    failed = !converter || !(ratio > 0.0f) || !src_is_valid_ratio(ratio);
    state = ResetDone;
}

void CResampler::Abort() {
    failed = true;
    state = Aborted;
}

void CResampler::CallLibrary() {
    if (src_process(converter.get(), &srcData) != 0) {
        Abort();
        return;
    }
    srcData.input_frames = 0;
    // The library takes the whole input but keeps what does not fit the
    // area: at a large ratio its delay alone is millions of frames. A filled
    // area means it may hold more, fetched a call at a time as the outputs
    // drain, so memory never holds more than one area's worth.
    libraryHolding = srcData.output_frames_gen == srcData.output_frames;
    const float* produced = outputArea.get();
    const int count = channels;
    pending.AppendPlanar(static_cast<int32_t>(srcData.output_frames_gen),
                         [&](float* const* planes, int32_t n) {
                             if (count == 1) {
                                 std::copy_n(produced, n, planes[0]);
                                 return;
                             }
                             if (count == 2) {
                                 for (int32_t k = 0; k < n; ++k) {
                                     planes[0][k] = produced[2 * k];
                                     planes[1][k] = produced[2 * k + 1];
                                 }
                                 return;
                             }
                             for (int32_t k = 0; k < n; ++k)
                                 for (int c = 0; c < count; ++c)
                                     planes[c][k] = produced[k * count + c];
                         });
}

void CResampler::TakeInput(int32_t frames) {
    float* area = inputArea.get();
    if (channels == 1) {
        steps::ReadSamples(in.left, this, area, frames);
    } else {
        for (int c = 0; c < channels; ++c)
            steps::Consume(in[c], this, frames,
                           [&, c](int32_t i, float x) { area[i * channels + c] = x; });
    }
    srcData.input_frames = frames;
    CallLibrary();
}

void CResampler::Process() {
    if (failed) {
        Abort();
        return;
    }
    if (PendingFloats() >= static_cast<size_t>(kPendingFrameLimit) * Channels()) {
        pending.Drain(out);
        return;
    }
    if (libraryHolding) {
        CallLibrary();
        pending.Drain(out);
        return;
    }
    if (inputEnded) {
        pending.Drain(out);
        // Finish only once the library's tail has reached the outputs.
        if (pending.Empty())
            steps::FinishProducer(*this);
        return;
    }
    const int32_t available = std::min(steps::FramesAvailable(*this), inputFrames);
    if (available > 0) {
        TakeInput(available);
        pending.Drain(out);
        return;
    }
    if (!steps::InputsExhausted(in))
        return;
    srcData.input_frames = 0;
    srcData.end_of_input = 1;
    CallLibrary();
    pending.Drain(out);
    inputEnded = true;
}
