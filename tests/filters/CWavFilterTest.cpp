/*
 * Tests a block that turns one- or two-channel input, described by a WAVEFORMATEX, into one or two
 * output channels scaled by a volume percentage. The table runs whole chains and checks every
 * output sample against the channel rule. StepRig calls Process alone on a reset system, to check
 * how many frames one step moves and when the block ends. Only the channel count changes between
 * formats: 16-bit PCM at 44100 Hz throughout.
 */
#include "filters/CWavFilter.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/MockBlocks.h"

namespace {

WAVEFORMATEX FormatWithChannels(int channels) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    return format;
}

// The gain is a float product of the percentage, which the exact checks depend on.
TEST(CWavFilterGain, VolumePercentRoundsThroughFloat) {
    EXPECT_EQ(GainForVolume(100), 1.0f); // 100 x 0.01f = 0.99999997..., stored as 1.0
    EXPECT_EQ(GainForVolume(500), 5.0f);
    EXPECT_EQ(GainForVolume(50), 0.5f);
    // The value is checked within 1e-8, not exactly.
    EXPECT_NEAR(GainForVolume(10), 0.1f, 1e-8f);
}

struct MixCase {
    int inChannels;
    int outChannels;
    int volume;
    float left, right;       // input frame (right unused for mono)
    float outLeft, outRight; // expected frame (outRight unused for mono)
};
void PrintTo(const MixCase& c, std::ostream* os) {
    *os << c.inChannels << " to " << c.outChannels << " channels at " << c.volume << "%";
}

class CWavFilterMix : public ::testing::TestWithParam<MixCase> {};

// Each frame is repeated for more than two buffers' worth and drained by a
// slow sink, so the ring wraps and the filter waits on a full output.
TEST_P(CWavFilterMix, EveryFrameFollowsTheChannelRule) {
    const MixCase c = GetParam();
    constexpr size_t kFrames = 9000;
    mocks::Channels input{std::vector<float>(kFrames, c.left)};
    if (c.inChannels == 2)
        input.emplace_back(kFrames, c.right);
    mocks::Chain chain;
    mocks::BuildChain(
        chain,
        std::make_unique<CWavFilter>(FormatWithChannels(c.inChannels), c.outChannels, c.volume),
        input, c.outChannels, 4096, 1000);
    chain.system.Execute();

    ASSERT_EQ(chain.system.state, SState::Finished);
    ASSERT_EQ(chain.sink->received[0].size(), kFrames);
    for (float x : chain.sink->received[0])
        ASSERT_FLOAT_EQ(x, c.outLeft);
    if (c.outChannels == 2) {
        ASSERT_EQ(chain.sink->received[1].size(), kFrames);
        for (float x : chain.sink->received[1])
            ASSERT_FLOAT_EQ(x, c.outRight);
    }
}

// Stereo to mono is (L + R) x gain / 2; nothing clips.
INSTANTIATE_TEST_SUITE_P(Table, CWavFilterMix,
                         ::testing::Values(MixCase{1, 1, 100, 0.3f, 0, 0.3f, 0},
                                           MixCase{2, 2, 100, 0.3f, -0.7f, 0.3f, -0.7f},
                                           MixCase{2, 1, 100, 0.8f, 0.4f, 0.6f, 0},
                                           MixCase{2, 1, 100, 1.0f, -1.0f, 0.0f, 0},
                                           MixCase{1, 2, 100, -0.25f, 0, -0.25f, -0.25f},
                                           MixCase{1, 1, 500, 0.5f, 0, 2.5f, 0},
                                           MixCase{2, 2, 500, -1.0f, 1.0f, -5.0f, 5.0f},
                                           MixCase{2, 1, 500, 1.0f, 1.0f, 5.0f, 0},
                                           MixCase{1, 2, 10, 1.0f, 0, 0.1f, 0.1f},
                                           MixCase{2, 1, 10, 0.8f, 0.4f, 0.06f, 0}));

// The filter driven one step at a time between a reset system's buffers.
struct StepRig {
    mocks::Chain chain;
    CWavFilter* filter;
    SBuffer* inLeft;
    SBuffer* inRight;

    // chain is declared before filter, so it already exists when BuildChain fills it. The input
    // channels are left empty, because the test writes frames itself.
    StepRig(int inChannels, int outChannels)
        : filter(mocks::BuildChain(
              chain, std::make_unique<CWavFilter>(FormatWithChannels(inChannels), outChannels, 100),
              mocks::Channels(static_cast<size_t>(inChannels)), outChannels)),
          inLeft(filter->in.left), inRight(filter->in.right) {
        chain.system.Reset();
    }
};

TEST(CWavFilterStep, MovesTheSmallerInputCountLimitedByOutputRoom) {
    StepRig rig(2, 1);
    rig.inLeft->Write(300);
    rig.inRight->Write(200);
    rig.filter->out.left->Write(4096 - 1000); // 1000 free
    // min(300, 200) = 200 fits in the 1000 free, so 200 move: 100 remain on the left and 800 stay
    // free.
    rig.filter->Process();
    EXPECT_EQ(rig.inLeft->GetAvailable(rig.filter), 100);
    EXPECT_EQ(rig.inRight->GetAvailable(rig.filter), 0);
    EXPECT_EQ(rig.filter->out.left->GetFree(), 800);

    rig.inLeft->Write(2000);
    rig.inRight->Write(2100);
    // Now 2100 frames wait on each side but only 800 are free, so 800 move and 2100 - 800 = 1300
    // remain.
    rig.filter->Process(); // 2100 / 2100 available, 800 free
    EXPECT_EQ(rig.inLeft->GetAvailable(rig.filter), 1300);
    EXPECT_EQ(rig.filter->out.left->GetFree(), 0);
}

TEST(CWavFilterStep, EndOfStreamWithNothingLeftEndsOutputsInTheSameStep) {
    StepRig rig(1, 2);
    rig.filter->Process();
    EXPECT_EQ(rig.filter->state, SState::Running); // still streaming: wait

    rig.inLeft->Write(10);
    rig.inLeft->state = SState::EndOfStream;
    // Mono input goes to both outputs, so each output loses 10 frames of free space.
    rig.filter->Process(); // the last samples still go out
    EXPECT_EQ(rig.filter->state, SState::Running);
    EXPECT_EQ(rig.filter->out.right->GetFree(), 4096 - 10);
    // Input has ended and nothing is left, so this step finishes the block and ends both outputs.
    rig.filter->Process();
    EXPECT_EQ(rig.filter->state, SState::Finished);
    EXPECT_EQ(rig.filter->out.left->state, SState::EndOfStream);
    EXPECT_EQ(rig.filter->out.right->state, SState::EndOfStream);
}

TEST(CWavFilterStep, MissingOutputKeepsTheResetFromCompleting) {
    mocks::Chain chain;
    CWavFilter* filter = mocks::BuildChain(
        chain, std::make_unique<CWavFilter>(FormatWithChannels(1), 2, 100), mocks::Channels(1), 2);
    filter->out.right = nullptr;
    // Without its right output the filter cannot complete its reset, so the system's Reset throws.
    EXPECT_THROW(chain.system.Reset(), std::runtime_error);
}

} // namespace
