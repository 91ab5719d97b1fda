/*
 * Turns float input buffers into little-endian, interleaved integer PCM at 8, 16, 24 or 32 bits.
 * Each channel is drained from its buffer through steps::ConsumeSegments with the shared reader.
 * The 16-bit stereo or mono path converts runs of up to 1024 frames into stack arrays, pairs them,
 * and copies whole runs out. The other widths, and all layouts of more than two channels, store
 * each sample straight into its slot. They make one pass per channel, stepping a whole frame's
 * bytes at a time.
 */
#include "engine/PcmInterleave.h"

#include <algorithm>
#include <cstring>

#include "engine/ByteOrder.h"
#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"

namespace {

template <int BytesPerSample> void StoreSample(uint8_t* at, float x) {
    if constexpr (BytesPerSample == 1)
        at[0] = FloatToPcm8(x);
    else if constexpr (BytesPerSample == 2)
        PutLittleEndian(at, static_cast<uint16_t>(FloatToPcm16(x)), 2);
    else if constexpr (BytesPerSample == 3)
        PutLittleEndian(at, static_cast<uint32_t>(FloatToPcm24(x)), 3);
    else
        PutLittleEndian(at, static_cast<uint32_t>(FloatToPcm32(x)), 4);
}

// 8, 24 and 32 bits: each input into its slot of every frame.
template <int BytesPerSample>
void InterleaveChannel(SBuffer* in, const SBlock* reader, int32_t frames, uint8_t* out,
                       size_t frameBytes) {
    // Each callback names the index of its first frame, so dst is offset by whole frames and a
    // segment lands where its frames belong in the output.
    steps::ConsumeSegments(in, reader, frames, [&](const float* src, int32_t first, int32_t count) {
        uint8_t* dst = out + static_cast<size_t>(first) * frameBytes;
        for (int32_t i = 0; i < count; ++i)
            StoreSample<BytesPerSample>(dst + static_cast<size_t>(i) * frameBytes, src[i]);
    });
}

template <int BytesPerSample>
void InterleaveFrames(SBuffer* left, SBuffer* right, const SBlock* reader, int32_t frames,
                      uint8_t* out) {
    // At 24-bit stereo a frame is 6 bytes, and the right channel's pass starts 3 bytes in, so the
    // two passes fill alternating slots.
    const size_t frameBytes = BytesPerSample * (right ? 2 : 1);
    InterleaveChannel<BytesPerSample>(left, reader, frames, out, frameBytes);
    if (right)
        InterleaveChannel<BytesPerSample>(right, reader, frames, out + BytesPerSample, frameBytes);
}

// 16 bits, the common case: each input is converted in vector lanes into a
// run of its own, and a stereo pair is then interleaved in one pass.
void InterleavePcm16(SBuffer* left, SBuffer* right, const SBlock* reader, int32_t frames,
                     uint8_t* out) {
    const size_t frameBytes = right ? 4 : 2;
    // pairs holds two samples per frame, so 2048 covers a full 1024-frame run of stereo.
    int16_t leftPcm[1024], rightPcm[1024], pairs[2048];
    for (int32_t done = 0; done < frames;) {
        // The conversion is done in runs that fit the arrays: 2500 frames go as 1024, 1024 and
        // then 452.
        const int32_t part = std::min<int32_t>(frames - done, 1024);
        ReadPcm16(left, reader, part, leftPcm);
        const int16_t* run = leftPcm;
        // Left and right are converted into separate arrays first and only then paired, so each
        // conversion runs over contiguous samples.
        if (right) {
            ReadPcm16(right, reader, part, rightPcm);
            for (int32_t i = 0; i < part; ++i) {
                pairs[2 * i] = leftPcm[i];
                pairs[2 * i + 1] = rightPcm[i];
            }
            run = pairs;
        }
        // The host is little-endian, as the files and the device are.
        std::memcpy(out + static_cast<size_t>(done) * frameBytes, run,
                    static_cast<size_t>(part) * frameBytes);
        done += part;
    }
}

} // namespace

// The segment's first-frame index offsets out, so split segments fill out[0 .. frames) in order.
void ReadPcm16(SBuffer* in, const SBlock* reader, int32_t frames, int16_t* out) {
    steps::ConsumeSegments(in, reader, frames, [&](const float* src, int32_t first, int32_t count) {
        FloatToPcm16Block(src, out + first, static_cast<size_t>(count));
    });
}

size_t ReadInterleavedPcm(SBuffer* left, SBuffer* right, const SBlock* reader, int32_t frames,
                          int bitsPerSample, uint8_t* out) {
    switch (bitsPerSample) {
    case 8:
        InterleaveFrames<1>(left, right, reader, frames, out);
        break;
    case 16:
        InterleavePcm16(left, right, reader, frames, out);
        break;
    case 24:
        InterleaveFrames<3>(left, right, reader, frames, out);
        break;
    default:
        InterleaveFrames<4>(left, right, reader, frames, out);
        break;
    }
    // The byte count stored: 1000 frames of 24-bit stereo give 1000 * 2 * 3 = 6000.
    return static_cast<size_t>(frames) * (right ? 2 : 1) * static_cast<size_t>(bitsPerSample / 8);
}

size_t ReadInterleavedPcm(const ChannelPair& in, int channels, const SBlock* reader, int32_t frames,
                          int bitsPerSample, uint8_t* out) {
    // One or two channels use the pair-based path. For one channel, right is passed as null so the
    // output is mono.
    if (channels <= 2)
        return ReadInterleavedPcm(in.left, channels == 2 ? in.right : nullptr, reader, frames,
                                  bitsPerSample, out);
    const int bytes = bitsPerSample / 8;
    const size_t frameBytes = static_cast<size_t>(bytes) * static_cast<size_t>(channels);
    for (int c = 0; c < channels; ++c) {
        // Channel c owns bytes c*bytes onward within each frame: at 6 channels of 16 bits a frame
        // is 12 bytes, and channel 3 starts at byte 6. Wide layouts at 16 bits take this
        // per-sample path, not the run-based one.
        uint8_t* slot = out + static_cast<size_t>(c) * static_cast<size_t>(bytes);
        switch (bytes) {
        case 1:
            InterleaveChannel<1>(in[c], reader, frames, slot, frameBytes);
            break;
        case 2:
            InterleaveChannel<2>(in[c], reader, frames, slot, frameBytes);
            break;
        case 3:
            InterleaveChannel<3>(in[c], reader, frames, slot, frameBytes);
            break;
        default:
            InterleaveChannel<4>(in[c], reader, frames, slot, frameBytes);
            break;
        }
    }
    return static_cast<size_t>(frames) * frameBytes;
}
