/*
 * Passes frames at the stream's rate straight to the pending frames and converts frames at any
 * other rate with a libsamplerate converter made for that part's rate. A change of rate flushes
 * the previous part's converter first, so its tail lands ahead of the new part's frames. Convert
 * interleaves nothing itself: Append fills `input`, and Convert deinterleaves each output block
 * into the pending frames.
 */
#include "decoders/PartResampler.h"

#include <algorithm>
#include <cmath>

bool PartResampler::Append(SPendingFrames& pending, uint32_t rate, const float* left,
                           const float* right, int32_t frames) {
    // No frames is nothing to convert; to the library an empty input reads
    // as the stream's end.
    if (frames < 1)
        return true;
    // With no converter, Flush does nothing, so a part after a pass-through part only starts a
    // converter.
    if (rate != partRate && !Flush(pending))
        return false;
    // A rate of 0 is passed through unchanged rather than converted.
    if (rate == streamRate || rate == 0) {
        pending.Append(frames, [&](float* l, float* r, int32_t n) {
            std::copy_n(left, n, l);
            if (r)
                std::copy_n(right ? right : left, n, r);
        });
        return true;
    }
    if (!converter) {
        int error = 0;
        converter.reset(src_new(SRC_SINC_FASTEST, stereo ? 2 : 1, &error));
        if (!converter)
            return false;
        // Set only when the converter is made, so later calls at the same rate reuse it and keep
        // its filter state.
        partRate = rate;
    }
    const size_t channels = stereo ? 2 : 1;
    input.resize(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < static_cast<size_t>(frames); ++i) {
        input[i * channels] = left[i];
        if (stereo)
            input[i * channels + 1] = right ? right[i] : left[i];
    }
    return Convert(pending, frames, false);
}

bool PartResampler::Flush(SPendingFrames& pending) {
    if (!converter)
        return true;
    const bool flushed = Convert(pending, 0, true);
    converter.reset();
    partRate = 0;
    return flushed;
}

bool PartResampler::Convert(SPendingFrames& pending, long frames, bool end) {
    const long channels = stereo ? 2 : 1;
    const double ratio = static_cast<double>(streamRate) / partRate;
    // Headroom over the expected output: 1152 frames at 48000 Hz into 44100 Hz give
    // ceil(1058.4)+1024 = 2083 frames.
    const long room = static_cast<long>(std::ceil(static_cast<double>(frames) * ratio)) + 1024;
    output.resize(static_cast<size_t>(room * channels));
    SRC_DATA data{};
    data.data_in = input.data();
    data.input_frames = frames;
    data.src_ratio = ratio;
    data.end_of_input = end ? 1 : 0;
    // The library may keep back what does not fit the area: called again
    // until it has taken all the input and, at the end, given its tail.
    for (;;) {
        data.data_out = output.data();
        data.output_frames = room;
        if (src_process(converter.get(), &data) != 0)
            return false;
        const float* made = output.data();
        pending.Append(static_cast<int32_t>(data.output_frames_gen),
                       [&](float* l, float* r, int32_t n) {
                           for (int32_t k = 0; k < n; ++k) {
                               l[k] = made[k * channels];
                               if (r)
                                   r[k] = made[k * channels + 1];
                           }
                       });
        data.data_in += data.input_frames_used * channels;
        data.input_frames -= data.input_frames_used;
        // Mid-stream, output that is short of the area means the converter has nothing more to
        // give; at the end, only an empty output does.
        if (data.input_frames == 0 &&
            (data.output_frames_gen == 0 || (!end && data.output_frames_gen < room)))
            return true;
    }
}
