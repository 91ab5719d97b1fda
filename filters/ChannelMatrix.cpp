/*
 * Builds a gain table from an input speaker mask to an output mask. A speaker present on both
 * sides passes at 1, a missing one is folded into the nearest speakers the output has, and the
 * low-frequency channel and unknown speakers are dropped. A channel's index is the rank of its bit
 * within its mask. Rows are then scaled together so that no output's absolute weights sum above 1,
 * and IsIdentity lets the filter skip mixing when nothing changes.
 */
#include "filters/ChannelMatrix.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/ChannelLayout.h"

namespace {

constexpr float kMinus3dB = 0.70710678f; // the centre and surround mix levels
constexpr float kMinus6dB = 0.5f;        // a surround folded twice

// Position of a speaker within a mask; -1 when the mask lacks it.
int IndexOf(uint32_t mask, uint32_t speakerBit) {
    if (!(mask & speakerBit))
        return -1;
    // Counts the lower bits present. Example: in mask 0b1011 the bit 0b1000 has two lower bits
    // set, so index 2.
    return std::popcount(mask & (speakerBit - 1));
}

} // namespace

ChannelMatrix::ChannelMatrix(uint32_t inMask, uint32_t outMask)
    : inputs(std::min(std::popcount(inMask), kMaxChannels)),
      outputs(std::min(std::popcount(outMask), kMaxChannels)) {
    using namespace speaker;
    auto add = [&](uint32_t to, int from, float level) {
        const int o = IndexOf(outMask, to);
        if (o >= 0 && o < kMaxChannels)
            gain[static_cast<size_t>(o)][static_cast<size_t>(from)] += level;
    };
    auto has = [outMask](uint32_t bits) { return (outMask & bits) == bits; };
    // A surround the output lacks: to the other surround pair (whole where
    // the input has no such pair, at -3 dB into one it has), else to the
    // front side, else to the centre.
    auto foldSurround = [&](int from, uint32_t other, uint32_t front) {
        if (has(other))
            add(other, from, (inMask & other) ? kMinus3dB : 1.0f);
        else if (has(front))
            add(front, from, kMinus3dB);
        else
            add(FrontCenter, from, kMinus3dB * kMinus3dB);
    };
    int from = 0;
    for (uint32_t bits = inMask; bits && from < inputs; bits &= bits - 1, ++from) {
        // Isolates the lowest set bit; from counts up alongside, in the same order as IndexOf.
        const uint32_t speakerBit = bits & (~bits + 1);
        if (has(speakerBit)) {
            add(speakerBit, from, 1.0f);
            continue;
        }
        switch (speakerBit) {
        case FrontLeft:
        case FrontRight:
            // Each front side falls into the centre at -3 dB, so left and right together give it 2
            // × 0.7071.
            add(FrontCenter, from, kMinus3dB);
            break;
        case FrontCenter:
            add(FrontLeft, from, kMinus3dB);
            add(FrontRight, from, kMinus3dB);
            break;
        case BackLeft:
            foldSurround(from, SideLeft, FrontLeft);
            break;
        case BackRight:
            foldSurround(from, SideRight, FrontRight);
            break;
        case SideLeft:
            foldSurround(from, BackLeft, FrontLeft);
            break;
        case SideRight:
            foldSurround(from, BackRight, FrontRight);
            break;
        case BackCenter:
            if (has(BackLeft | BackRight)) {
                add(BackLeft, from, kMinus3dB);
                add(BackRight, from, kMinus3dB);
            } else if (has(SideLeft | SideRight)) {
                add(SideLeft, from, kMinus3dB);
                add(SideRight, from, kMinus3dB);
            } else if (has(FrontLeft | FrontRight)) {
                add(FrontLeft, from, kMinus6dB);
                add(FrontRight, from, kMinus6dB);
            } else {
                add(FrontCenter, from, kMinus6dB);
            }
            break;
        default:
            break; // the low-frequency channel and the rest are left out
        }
    }
    // Example: stereo to mono gives the centre row 0.7071 + 0.7071 = 1.414, so every weight is
    // divided by it and each side ends at 0.5.
    float largest = 0.0f;
    for (const auto& row : gain) {
        float sum = 0.0f;
        for (float g : row)
            sum += std::fabs(g);
        largest = std::max(largest, sum);
    }
    if (largest > 1.0f)
        for (auto& row : gain)
            for (float& g : row)
                g /= largest;
}

// Compares exact values; an identity table keeps them, as its rows sum to 1 and are never scaled.
bool ChannelMatrix::IsIdentity() const {
    if (inputs != outputs)
        return false;
    for (int o = 0; o < outputs; ++o)
        for (int i = 0; i < inputs; ++i)
            if (gain[static_cast<size_t>(o)][static_cast<size_t>(i)] != (o == i ? 1.0f : 0.0f))
                return false;
    return true;
}
