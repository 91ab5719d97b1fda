// The converter with a player as its sink: the adjustment messages act, and
// the play position is reported instead of a percentage.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "job/CConverter.h"
#include "job/JobMessages.h"
#include "platform/CThread.h"
#include "platform/Messaging.h"
#include "playback/CPlayer.h"
#include "support/JobRig.h"
#include "support/WaveCapture.h"

namespace {

using jobrig::Channels;
using jobrig::Recording;

constexpr uint32_t kRate = 8000;
constexpr int kFrames = 20000; // 20 decoder steps of 1000 frames

// 16-bit values that stay in range when doubled; frame i carries Value(i).
int16_t Value(int frame) { return static_cast<int16_t>(frame % 8000 - 4000); }

Channels Input() {
    Channels input(1);
    for (int i = 0; i < kFrames; ++i)
        input[0].push_back(static_cast<float>(Value(i)) / 32768.0f);
    return input;
}

std::vector<int16_t> Played(const WaveCapture& capture) {
    const std::vector<uint8_t> bytes = capture.Bytes();
    std::vector<int16_t> values(bytes.size() / 2);
    std::memcpy(values.data(), bytes.data(), values.size() * 2);
    return values;
}

struct Posted {
    int step; // the decoder step before which it is posted
    uint32_t message;
    int32_t value;
};

struct Played16 {
    std::vector<int16_t> values;
    size_t flushes = 0; // device resets, those of Finish() and teardown included
    jobrig::Outcome outcome;
};

class CConverterPlayback : public ::testing::Test {
  protected:
    void TearDown() override { WaveOutUseSystemDevice(); }

    // Plays the scripted input with `posts` sent on the worker's own queue;
    // `respond` answers the window's messages.
    Played16 Play(const std::vector<Posted>& posts, const jobrig::Responder& respond = {}) {
        auto capture = std::make_shared<WaveCapture>();
        WaveOutUseCaptureDevice(capture);
        auto player = std::make_unique<CPlayer>();
        const WAVEFORMATEX format = PcmFormat(kRate, 1, 16);
        EXPECT_TRUE(player->Open(format));
        Recording recording;
        jobrig::Job job =
            jobrig::MakeJob(recording, Input(), kRate, kFrames / 8, kRate, 1, std::move(player));
        job.decoder->onStep = [posts](int step) {
            for (const Posted& post : posts)
                if (post.step == step)
                    platform::PostThreadMessage(platform::GetCurrentThreadId(), post.message, 0,
                                                post.value);
        };
        Played16 played;
        played.outcome = jobrig::RunJob(std::move(job.info), recording, respond);
        played.values = Played(*capture);
        played.flushes = capture->ResetOffsets().size();
        return played;
    }
};

// Values of frames [first, last) at `gain`, appended to `into`.
void Expect(std::vector<int16_t>& into, int first, int last, int gain = 1) {
    for (int i = first; i < last; ++i)
        into.push_back(static_cast<int16_t>(Value(i) * gain));
}

TEST_F(CConverterPlayback, VolumeActsFromTheNextPass) {
    // Posted during pass 5, which still plays at the old gain.
    const Played16 played = Play({{5, TM_SET_VOLUME, 200}});
    std::vector<int16_t> expected;
    Expect(expected, 0, 6000);
    Expect(expected, 6000, kFrames, 2);
    EXPECT_EQ(played.values, expected);
    EXPECT_EQ(played.outcome.done, std::vector<platform::LPARAM>{1});
    EXPECT_TRUE(played.outcome.progress.empty()) << "a playback reports positions only";
}

struct AdjustCase {
    const char* name;
    std::vector<Posted> posts;
    size_t extraFlushes;
    std::vector<std::pair<int, int>> frames; // played frame ranges, in order
};
void PrintTo(const AdjustCase& c, std::ostream* os) { *os << c.name; }

class CConverterPlaybackAdjust : public CConverterPlayback,
                                 public ::testing::WithParamInterface<AdjustCase> {};

TEST_P(CConverterPlaybackAdjust, MovesTheStreamAndFlushesOnlyWhenItJumps) {
    const AdjustCase& c = GetParam();
    const size_t baseline = Play({}).flushes;
    const Played16 played = Play(c.posts);
    std::vector<int16_t> expected;
    for (auto [first, last] : c.frames)
        Expect(expected, first, last);
    EXPECT_EQ(played.values, expected);
    EXPECT_EQ(played.flushes, baseline + c.extraFlushes);
    EXPECT_EQ(played.outcome.done, std::vector<platform::LPARAM>{1});
}

INSTANTIATE_TEST_SUITE_P(
    Table, CConverterPlaybackAdjust,
    ::testing::Values(
        AdjustCase{"NegativePositionIgnored", {{3, TM_SET_PLAY_POSITION, -5}}, 0, {{0, kFrames}}},
        // 250 ms is frame 2000: passes 0..8 played 9000 frames, then replay.
        AdjustCase{"PositionBackReplays",
                   {{8, TM_SET_PLAY_POSITION, 250}},
                   1,
                   {{0, 9000}, {2000, kFrames}}},
        // 2000 ms is frame 16000: the end is exact and needs no flush.
        AdjustCase{"SelectionEndCuts", {{3, TM_SET_SELECTION_END, 2000}}, 0, {{0, 16000}}},
        // A begin behind the position changes nothing heard but the flush.
        AdjustCase{"SelectionBeginFlushes", {{8, TM_SET_SELECTION_BEGIN, 500}}, 1, {{0, kFrames}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The worker reports what the control's GetPlayPosition would answer, the
// device's time since the pass or the last seek plus the start, without
// asking the control's thread; and only after moves of 50 ms or more.
TEST_F(CConverterPlayback, PositionIsTheDevicesTimePlusTheStartAfterMovesOfFifty) {
    int asked = 0;
    const Played16 played =
        Play({{8, TM_SET_PLAY_POSITION, 250}, {12, TM_SET_SELECTION_BEGIN, 1500}},
             [&](uint32_t message, platform::LPARAM, platform::ThreadId) -> platform::LRESULT {
                 asked += message == WM_QUERY_PLAY_POSITION;
                 return 0;
             });
    EXPECT_EQ(asked, 0);
    // The device starts after its pre-roll and then plays a pass (125 ms)
    // at once; the seek to 250 and the begin at 1500 reset its count.
    EXPECT_EQ(played.outcome.positions,
              (std::vector<platform::LPARAM>{500, 625, 750, 875, 1000, 1125, 762, 1125, 1500, 1625,
                                             1750, 1875, 2000, 2125, 2250, 2375}));
    EXPECT_TRUE(played.outcome.progress.empty());
}

} // namespace
