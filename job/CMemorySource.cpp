/*
 * Feeds a host's interleaved sound from memory into the chain, in a decoder's place. Open checks
 * the MemorySound and sets the format the chain sees: 16 bits for Int16, 32 for the other types,
 * tagged IEEE float for both float types. Each Step splits as many frames as the outputs want out
 * of the interleaved samples, converting each to float, and advances `delivered`, which
 * GetProgress also reads. Once every frame is handed over, Step finishes the producer.
 */
#include "job/CMemorySource.h"

#include <algorithm>

#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"

namespace {

// One overload per sample type picks the conversion at compile time; float passes through and
// double is narrowed to float.
float ToFloat(float sample) { return sample; }
float ToFloat(double sample) { return static_cast<float>(sample); }
float ToFloat(int16_t sample) { return Pcm16ToFloat(sample); }
float ToFloat(int32_t sample) { return Pcm32ToFloat(sample); }

// Frames `from` .. `from + frames - 1` of the interleaved samples, one
// channel to each output.
template <class Sample>
void Deinterleave(const void* samples, uint64_t from, int32_t frames, const ChannelPair& out,
                  int channels) {
    // Arithmetic counts samples, not bytes: with 2 channels and from = 10, first points at sample
    // 20, the first channel of frame 10.
    const Sample* first = static_cast<const Sample*>(samples) + from * channels;
    for (int c = 0; c < channels; ++c)
        steps::ProduceSegments(out[c], frames, [&](float* dst, int32_t at, int32_t count) {
            // `at` counts frames into this pass, so channel c of frame `at` sits at first + at *
            // channels + c.
            const Sample* src = first + static_cast<size_t>(at) * channels + c;
            for (int32_t i = 0; i < count; ++i)
                dst[i] = ToFloat(src[static_cast<size_t>(i) * channels]);
        });
}

} // namespace

bool CMemorySource::Open() {
    // Null samples are allowed only for an empty sound, so a sound of zero frames opens whatever
    // its pointer.
    if ((!sound.samples && sound.frames != 0) || sound.rate == 0 || sound.channels == 0)
        return Fail(ResultCode::InvalidHeader);
    if (sound.channels > kMaxChannels)
        return Fail(ResultCode::InputChannels);
    const bool isFloat = sound.type == SampleType::Float32 || sound.type == SampleType::Float64;
    format = PcmFormat(sound.rate, sound.channels, sound.type == SampleType::Int16 ? 16 : 32);
    if (isFloat)
        format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    MarkOpened();
    return Succeed();
}

int CMemorySource::GetProgress() {
    // The share of frames delivered, in whole percent: 44100 of 88200 frames gives 50. An empty
    // sound reports 100 at once.
    return sound.frames ? static_cast<int>(delivered * 100 / sound.frames) : 100;
}

int CMemorySource::GetDuration() {
    return sound.rate ? DurationMsToInt(static_cast<double>(sound.frames) * 1000.0 / sound.rate)
                      : 0;
}

void CMemorySource::Step() {
    // Frames not yet delivered; zero ends the input.
    const uint64_t left = sound.frames - delivered;
    if (left == 0) {
        steps::FinishProducer(*this);
        return;
    }
    // No more than the outputs have room for and no more than remain; full outputs give 0 and the
    // step waits for the next pass.
    const auto frames = static_cast<int32_t>(std::min<uint64_t>(steps::FramesWanted(out), left));
    if (frames < 1)
        return;
    const int channels = sound.channels;
    switch (sound.type) {
    case SampleType::Int16:
        Deinterleave<int16_t>(sound.samples, delivered, frames, out, channels);
        break;
    case SampleType::Int32:
        Deinterleave<int32_t>(sound.samples, delivered, frames, out, channels);
        break;
    case SampleType::Float64:
        Deinterleave<double>(sound.samples, delivered, frames, out, channels);
        break;
    default:
        Deinterleave<float>(sound.samples, delivered, frames, out, channels);
        break;
    }
    delivered += static_cast<uint64_t>(frames);
}
