#include "engine/ChannelLayout.h"

#include <gtest/gtest.h>

namespace {

using namespace speaker;

constexpr uint32_t kStereo = FrontLeft | FrontRight;
constexpr uint32_t kQuad = kStereo | BackLeft | BackRight;
constexpr uint32_t kFive = kStereo | FrontCenter | BackLeft | BackRight;
constexpr uint32_t kFiveOne = kFive | LowFrequency;

// An AAC file keeps every speaker of a layout some channel configuration
// holds, in the smallest such; any other is mixed down to its count's own.
TEST(ChannelLayout, AacWritesTheSmallestConfigurationHoldingEverySpeaker) {
    const struct {
        int channels;
        uint32_t mask;
        uint32_t written;
    } cases[] = {
        {1, FrontCenter, FrontCenter},
        {2, kStereo, kStereo},
        {2, 0, kStereo},
        {3, kStereo | FrontCenter, kStereo | FrontCenter},
        {4, kStereo | FrontCenter | BackCenter, kStereo | FrontCenter | BackCenter},
        // Quad: 5.0 with a silent centre, side surrounds staying side ones.
        {4, kQuad, kFive},
        {4, kStereo | SideLeft | SideRight, kStereo | FrontCenter | SideLeft | SideRight},
        // 2.1, 3.1 and 4.1: into 5.1.
        {3, kStereo | LowFrequency, kFiveOne},
        {4, kStereo | FrontCenter | LowFrequency, kFiveOne},
        {5, kQuad | LowFrequency, kFiveOne},
        {5, kFive, kFive},
        {6, kFiveOne, kFiveOne},
        {6, kStereo | FrontCenter | LowFrequency | SideLeft | SideRight,
         kStereo | FrontCenter | LowFrequency | SideLeft | SideRight},
        // None holds a back centre beside surrounds: mixed down.
        {6, kFive | BackCenter, kFiveOne},
        {5, kStereo | FrontCenter | LowFrequency | BackCenter, kFive},
        // Fewer channels than the input has: the count's configuration.
        {4, kFiveOne, kStereo | FrontCenter | BackCenter},
        {5, kFiveOne, kFive},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AacLayoutFor(c.channels, c.mask), c.written)
            << c.channels << " channels, mask 0x" << std::hex << c.mask;
}

} // namespace
