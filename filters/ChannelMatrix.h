#pragma once
#include <array>
#include <cstdint>

#include "framework/ChannelPair.h"

// Gains from each input channel to each output channel between two speaker
// layouts (WAVE_FORMAT_EXTENSIBLE masks, channels in bit order), built as
// libswresample builds its default matrix: a speaker the output has passes
// whole; a centre the output lacks goes to its left and right at -3 dB,
// surrounds to the front sides at -3 dB, the low-frequency channel nowhere;
// and when a row's gains add up to more than 1 every gain is divided by the
// largest sum, so that no output can clip.
struct ChannelMatrix {
    std::array<std::array<float, kMaxChannels>, kMaxChannels> gain{}; // [out][in]
    int inputs = 0;
    int outputs = 0;

    ChannelMatrix(uint32_t inMask, uint32_t outMask);
    // Each output is the input of its position, whole.
    bool IsIdentity() const;
};
