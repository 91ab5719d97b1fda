#pragma once
// Channel layouts as WAVE_FORMAT_EXTENSIBLE's speaker mask states them: the
// common currency between decoders, the channel filter and encoders. A
// stream's channels come in the mask's bit order.
#include <array>
#include <bit>
#include <cstdint>

#include "framework/ChannelPair.h"

namespace speaker {
constexpr uint32_t FrontLeft = 0x1;
constexpr uint32_t FrontRight = 0x2;
constexpr uint32_t FrontCenter = 0x4;
constexpr uint32_t LowFrequency = 0x8;
constexpr uint32_t BackLeft = 0x10;
constexpr uint32_t BackRight = 0x20;
constexpr uint32_t BackCenter = 0x100;
constexpr uint32_t SideLeft = 0x200;
constexpr uint32_t SideRight = 0x400;
} // namespace speaker

// The layout a count of channels has when nothing names it: mono, stereo,
// 3.0, quad, 5.0, 5.1, 6.1, 7.1 (FFmpeg's and the WAV writers' defaults).
constexpr uint32_t DefaultChannelMask(int channels) {
    using namespace speaker;
    constexpr uint32_t kLayouts[] = {
        0,
        FrontCenter,
        FrontLeft | FrontRight,
        FrontLeft | FrontRight | FrontCenter,
        FrontLeft | FrontRight | BackLeft | BackRight,
        FrontLeft | FrontRight | FrontCenter | BackLeft | BackRight,
        FrontLeft | FrontRight | FrontCenter | LowFrequency | BackLeft | BackRight,
        FrontLeft | FrontRight | FrontCenter | LowFrequency | BackCenter | SideLeft | SideRight,
        FrontLeft | FrontRight | FrontCenter | LowFrequency | BackLeft | BackRight | SideLeft |
            SideRight,
    };
    return channels >= 0 && channels < 9 ? kLayouts[channels] : 0;
}

// The mask when it names exactly `channels` speakers, else the default one.
constexpr uint32_t LayoutFor(int channels, uint32_t mask) {
    return mask && std::popcount(mask) == channels ? mask : DefaultChannelMask(channels);
}

// Where each channel of a format's own order comes from on the chain:
// order[k] is the chain's index of the format's k-th channel. A speaker the
// mask lacks takes its side or back twin, else the first channel not yet
// placed, so every channel is written once.
using ChannelOrder = std::array<int, kMaxChannels>;
// Vorbis's order, which Opus's channel mapping family 1 shares: L, C, R,
// the surrounds, LFE last.
ChannelOrder VorbisOrder(int channels, uint32_t mask);
// The order FAAC takes and AAC's channel configurations state: C, L, R,
// the surrounds, LFE last (up to six).
ChannelOrder AacOrder(int channels, uint32_t mask);
// The layout an AAC file written from `channels` of the chain's layout
// `mask` gets. AAC states a layout only as one of its channel
// configurations (FAAC writes no other): a layout one of them holds, back
// and side surrounds being one place, keeps its speakers, in the smallest
// configuration that holds them all (quad as 5.0, with a silent centre);
// any other is that count's own configuration, which the chain mixes down
// to. Mono and stereo are their own.
uint32_t AacLayoutFor(int channels, uint32_t mask);
