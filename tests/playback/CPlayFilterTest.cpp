/*
 * Tests CPlayFilter, which passes the frames between a begin and an end (set in milliseconds) from
 * a decoded stream, reports progress, keeps a history of decoded frames in playback, and moves its
 * position on request. Ramp sources mark each sample with its frame index. Play runs them through
 * a mock chain of source, filter and sink until the system stops, and SameFrames compares the
 * sink's output with index ranges built by Append. The hook passed to Play runs at the start of
 * each sink step. Tests use it to move the position, begin or end mid-stream and to read
 * DecodedFrames and HistoryFrames at that moment.
 */
#include "playback/CPlayFilter.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "support/MockBlocks.h"

namespace {

using Mode = CPlayFilter::Mode;

// Each sample carries its frame index (negated on the right), so an output
// shows exactly which frames left the filter.
mocks::Channels Ramp(int64_t frames, int channels) {
    // Only 1 or 2 channels are filled. With 2, the right channel carries −i, so the tests can
    // check that both channels stay aligned.
    mocks::Channels ramp(static_cast<size_t>(channels));
    for (int64_t i = 0; i < frames; ++i) {
        ramp[0].push_back(static_cast<float>(i));
        if (channels == 2)
            ramp[1].push_back(-static_cast<float>(i));
    }
    return ramp;
}

// Frame indices [first, last) appended to `into`.
std::vector<float>& Append(std::vector<float>& into, int64_t first, int64_t last) {
    // Returns `into` so calls nest: Append(Append(e, 0, a), b, c) gives [0, a) followed by [b, c).
    for (int64_t i = first; i < last; ++i)
        into.push_back(static_cast<float>(i));
    return into;
}

::testing::AssertionResult SameFrames(const std::vector<float>& actual,
                                      const std::vector<float>& expected) {
    // Reports the first differing position with both frame indices. A length mismatch is reported
    // only if the common part agrees.
    const size_t common = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < common; ++i)
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure() << "output " << i << " is frame " << actual[i]
                                                 << ", expected frame " << expected[i];
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << actual.size() << " frames out, expected " << expected.size();
    return ::testing::AssertionSuccess();
}

// Tables fill the fields in order: rate, channels, frames, beginMs, endMs, startMs, durationMs,
// mode, then chunk.
struct Job {
    uint32_t rate = 8000;
    int channels = 1;
    int64_t frames = 0;
    int32_t beginMs = 0, endMs = 0, startMs = 0, durationMs = 0;
    Mode mode = Mode::Playback;
    int32_t chunk = 4096;
    int64_t historyLimit = 0; // 0: the filter's own
    bool restartable = false; // a fresh source of the same ramp can be made
};

// The filter with the history limit a job names (0: the filter's own).
struct LimitedFilter : CPlayFilter {
    // Always 16-bit PCM. The limit is replaced only when the job names one, after the base
    // constructor has run.
    explicit LimitedFilter(const Job& job)
        : CPlayFilter(PcmFormat(job.rate, static_cast<uint16_t>(job.channels), 16), job.beginMs,
                      job.endMs, job.startMs, job.durationMs, job.mode) {
        if (job.historyLimit)
            historyLimit = job.historyLimit;
    }
};

struct Played {
    mocks::Channels output;
    SState state;
    int32_t progress;
    int64_t decodedFrames;
    int64_t historyFrames;
    int restarts;
};

// Runs source -> play filter -> sink; `hook` sees the filter and the sink at
// the start of every sink step, as the converter sees them between passes.
Played Play(const Job& job,
            const std::function<void(CPlayFilter&, mocks::MockSink&)>& hook = nullptr) {
    // The chain owns the filter, and the returned pointer stays valid until `chain` is destroyed
    // at the end of Play.
    mocks::Chain chain;
    CPlayFilter* filter =
        mocks::BuildChain(chain, std::make_unique<LimitedFilter>(job),
                          Ramp(job.frames, job.channels), job.channels, job.chunk);
    // Caps the sink's steps for these runs.
    chain.sink->maxSteps = 200000;
    int restarts = 0;
    if (job.restartable)
        filter->restartSource = [&] {
            ++restarts;
            auto fresh =
                std::make_unique<mocks::MockSource>(Ramp(job.frames, job.channels), job.chunk);
            mocks::MockSource* made = fresh.get();
            if (!chain.system.ReplaceSource(chain.source, std::move(fresh)))
                return false;
            chain.source = made;
            return true;
        };
    if (hook)
        chain.sink->onStep = [&] { hook(*filter, *chain.sink); };
    chain.system.Execute();
    // All the results are read after Execute, so they describe the finished run.
    return {chain.sink->received,  chain.system.state,      filter->GetProgress(),
            filter->DecodedFrames(), filter->HistoryFrames(), restarts};
}

// Frames the sink has taken or is about to take in this step: everything
// before the filter's next frame.
int64_t FramesOut(const mocks::MockSink& sink) {
    // For example, 8000 frames received plus 192 available means frame 8192 is the next frame the
    // filter will produce.
    return static_cast<int64_t>(sink.received[0].size()) + sink.in.left->GetAvailable(&sink);
}

TEST(CPlayFilterTime, MillisecondsToFramesTruncates) {
    EXPECT_EQ(MsToFrames(1000, 44100), 44100);
    EXPECT_EQ(MsToFrames(3000, 44100), 132300);
    // 1 ms at 44100 Hz is 44.1 frames, truncated to 44.
    EXPECT_EQ(MsToFrames(1, 44100), 44);
    EXPECT_EQ(MsToFrames(2000, 8000), 16000);
    EXPECT_EQ(MsToFrames(0, 48000), 0);
    // The float 0.001 is a little above a thousandth: an hour in, 8 frames.
    EXPECT_EQ(MsToFrames(3600000, 48000), 172800008);
}

struct SetupCase {
    // The first three fields are the constructor inputs; the rest are the begin and end in frames
    // at 8000 Hz and whether the end fell back to the duration.
    int32_t beginMs, endMs, durationMs;
    int64_t begin, end;
    bool openEnd;
};
void PrintTo(const SetupCase& c, std::ostream* os) {
    *os << "begin " << c.beginMs << " ms, end " << c.endMs << " ms, duration " << c.durationMs
        << " ms";
}

class CPlayFilterSetup : public ::testing::TestWithParam<SetupCase> {};

TEST_P(CPlayFilterSetup, EndFallsBackToTheDurationUnlessAboveTheBegin) {
    const SetupCase c = GetParam();
    // Conversion mode with no start position, so only begin, end and duration shape the selection.
    CPlayFilter filter(PcmFormat(8000, 2, 16), c.beginMs, c.endMs, 0, c.durationMs,
                       Mode::Conversion);
    EXPECT_EQ(filter.begin, c.begin);
    EXPECT_EQ(filter.end, c.end);
    EXPECT_EQ(filter.openEnd, c.openEnd);
}

INSTANTIATE_TEST_SUITE_P(Table, CPlayFilterSetup,
                         ::testing::Values(SetupCase{0, 0, 6000, 0, 48000, true},
                                           SetupCase{1000, 3000, 6000, 8000, 24000, false},
                                           SetupCase{2000, 0, 6000, 16000, 48000, true},
                                           SetupCase{5000, 3000, 6000, 40000, 48000, true},
                                           SetupCase{3000, 3000, 6000, 24000, 48000, true},
                                           SetupCase{0, 9000, 6000, 0, 72000, false},
                                           SetupCase{0, 0, 0, 0, 0, true},
                                           SetupCase{-1000, 0, 6000, 0, 48000, true}));

TEST(CPlayFilterSetup, SettersKeepTheEndAboveTheBegin) {
    CPlayFilter filter(PcmFormat(8000, 1, 16), 0, 3000, 0, 6000, Mode::Playback);
    // 4000 ms is 32000 frames, past the exact end of 24000, so the end becomes the duration's
    // 48000.
    filter.SetBegin(4000); // past the explicit end: the end becomes the file's
    EXPECT_EQ(filter.end, 48000);
    EXPECT_TRUE(filter.openEnd);
    filter.SetEnd(5000);
    EXPECT_EQ(filter.end, 40000);
    EXPECT_FALSE(filter.openEnd);
    // 8000 is still below 40000, so the explicit end survives.
    filter.SetBegin(1000); // still below the end: the end stays exact
    EXPECT_EQ(filter.end, 40000);
    EXPECT_FALSE(filter.openEnd);
}

struct SelectionCase {
    const char* name;
    Job job;
    // For the rows below, with chunks of 4096: 1000 ms at 44100 Hz is frame 44100, inside the
    // chunk that starts at 40960. At 8192 Hz, 2000 ms is 16384, exactly four chunks.
    int64_t first, last; // frames expected out: [first, last)
};
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class CPlayFilterSelection : public ::testing::TestWithParam<SelectionCase> {};

// The begin and the end are exact, also when the begin falls inside a chunk
// the decoder delivers (4096-frame chunks here unless stated); an end that
// fell back to the stated duration lets the whole stream through.
TEST_P(CPlayFilterSelection, PassesExactlyTheSelectedFrames) {
    const SelectionCase c = GetParam();
    // Each row runs in both modes, so the mode stored in the table is replaced here.
    for (Mode mode : {Mode::Conversion, Mode::Playback}) {
        Job job = c.job;
        job.mode = mode;
        const Played played = Play(job);
        ASSERT_EQ(played.state, SState::Finished);
        std::vector<float> expected;
        Append(expected, c.first, c.last);
        EXPECT_TRUE(SameFrames(played.output[0], expected))
            << (mode == Mode::Playback ? "playback" : "conversion");
        // The right channel must carry the same frames, negated, in the same positions.
        if (job.channels == 2) {
            ASSERT_EQ(played.output[1].size(), played.output[0].size());
            for (size_t i = 0; i < played.output[1].size(); ++i)
                ASSERT_EQ(played.output[1][i], -played.output[0][i]);
        }
        EXPECT_EQ(played.progress, 100);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CPlayFilterSelection,
    ::testing::Values(
        SelectionCase{"Whole", {8000, 2, 20000, 0, 0, 0, 2500}, 0, 20000},
        SelectionCase{
            "OneToThreeSeconds", {44100, 2, 4 * 44100, 1000, 3000, 0, 4000}, 44100, 132300},
        SelectionCase{"OneToThreeSecondsSmallChunks",
                      {44100, 1, 4 * 44100, 1000, 3000, 0, 4000, Mode::Playback, 100},
                      44100,
                      132300},
        SelectionCase{"BeginOnAChunkBoundary", {8192, 1, 40000, 2000, 4000, 0, 5000}, 16384, 32768},
        SelectionCase{"OpenEndAfterBegin", {8000, 1, 30000, 2000, 0, 0, 3750}, 16000, 30000},
        SelectionCase{"EndBeforeBegin", {8000, 1, 48000, 5000, 3000, 0, 6000}, 40000, 48000},
        SelectionCase{"BeginBeyondTheFile", {8000, 2, 8000, 2000, 0, 0, 1000}, 0, 0},
        SelectionCase{"LongerThanItsStatedDuration", {8000, 2, 12000, 0, 0, 0, 1000}, 0, 12000},
        SelectionCase{"ShorterThanItsStatedDuration", {8000, 1, 8000, 0, 0, 0, 2000}, 0, 8000},
        SelectionCase{"StatedDurationZero", {8000, 1, 5000, 0, 0, 0, 0}, 0, 5000},
        SelectionCase{"ExplicitEndPastStatedDuration", {8000, 1, 12000, 0, 1200, 0, 1000}, 0, 9600},
        SelectionCase{"NegativeBeginAndStart", {8000, 2, 9000, -1000, 0, -500, 1125}, 0, 9000},
        SelectionCase{"ExplicitEndPastTheFile", {8000, 1, 5000, 0, 2000, 0, 1000}, 0, 5000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CPlayFilterProgress, PercentOfTheFileByTheEstimatedEnd) {
    // The stated duration is 1000 ms, which is 8000 frames. Progress is position × 100 / 8000,
    // truncated and capped: 79 → 0, 80 → 1, 7999 → 99, and 20000 → 100.
    CPlayFilter filter(PcmFormat(8000, 1, 16), 0, 0, 0, 1000, Mode::Conversion);
    for (auto [position, percent] :
         {std::pair{0, 0}, std::pair{79, 0}, std::pair{80, 1}, std::pair{4000, 50},
          std::pair{7999, 99}, std::pair{8000, 100}, std::pair{20000, 100}}) {
        filter.SetPosition(position);
        EXPECT_EQ(filter.GetProgress(), percent) << position;
    }
    // With a stated duration of 0 there is no length to measure against, so progress stays 0.
    CPlayFilter unknownLength(PcmFormat(8000, 1, 16), 0, 0, 0, 0, Mode::Conversion);
    unknownLength.SetPosition(500);
    EXPECT_EQ(unknownLength.GetProgress(), 0);
}

TEST(CPlayFilterProgress, RisesToOneHundredWhenTheStreamOutrunsItsDuration) {
    std::vector<int32_t> seen;
    // The stated 8000 frames are half of the real 16000. Progress seen between steps must never
    // fall or pass 100, and it ends at 100.
    const Played played =
        Play({8000, 1, 16000, 0, 0, 0, 1000, Mode::Conversion},
             [&](CPlayFilter& filter, mocks::MockSink&) { seen.push_back(filter.GetProgress()); });
    ASSERT_EQ(played.state, SState::Finished);
    EXPECT_EQ(played.output[0].size(), 16000u);
    EXPECT_LT(seen.front(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LE(seen.back(), 100);
    EXPECT_EQ(played.progress, 100);
}

TEST(CPlayFilterHistory, ConversionKeepsNoHistoryPlaybackKeepsEveryFrame) {
    // 30000 stereo frames at 8000 Hz (3750 ms) with the filter's own history limit.
    const Job conversion{8000, 2, 30000, 0, 0, 0, 3750, Mode::Conversion};
    Job playback = conversion;
    playback.mode = Mode::Playback;
    const Played converted = Play(conversion);
    const Played played = Play(playback);
    EXPECT_EQ(converted.decodedFrames, 30000);
    EXPECT_EQ(converted.historyFrames, 0);
    EXPECT_EQ(played.historyFrames, 30000);
    // The history changes nothing about the output: both modes send the same frames.
    EXPECT_EQ(converted.output, played.output);
}

TEST(CPlayFilterHistory, TwoMinutesAtMostFortySixMegabytes) {
    const struct {
        uint32_t rate;
        uint16_t channels;
        int64_t frames;
    } cases[] = {
        {44100, 2, 5292000}, {48000, 2, 5760000},  {8000, 1, 960000},
        {96000, 2, 5760000}, {96000, 1, 11520000}, {1, 1, 8192},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayHistoryFrames(PcmFormat(c.rate, c.channels, 16)), c.frames)
            << c.rate << " Hz, " << c.channels << " channels";
}

struct FarSeekCase {
    const char* name;
    int channels;
    int64_t seekAt;   // frames out when the position moves
    int64_t target;   // the new position
    bool restartable; // a fresh source can be made
    int restarts;     // fresh sources made
    // −1 is resolved in the test to the oldest frame the history held at the moment of the move.
    int64_t resumeAt; // first frame out after the move; -1: the oldest one kept then
};
void PrintTo(const FarSeekCase& c, std::ostream* os) { *os << c.name; }

class CPlayFilterFarSeek : public ::testing::TestWithParam<FarSeekCase> {};

// The history keeps the last 10000 frames here. A move back within them
// replays; one further back decodes a fresh source from its start, without
// output up to the position; without a fresh source, play resumes at the
// oldest frame kept. Output after the move is exactly the frames from there.
TEST_P(CPlayFilterFarSeek, ResumesAtTheFrameAskedFor) {
    const FarSeekCase c = GetParam();
    constexpr int64_t kFrames = 60000;
    constexpr int64_t kLimit = 10000;
    // 60000 frames at 8000 Hz is 7500 ms. With 3000-frame chunks and a 10000-frame history, the
    // history covers only part of what has been decoded.
    Job job{8000, c.channels, kFrames, 0, 0, 0, 7500};
    job.historyLimit = kLimit;
    job.restartable = c.restartable;
    job.chunk = 3000;
    int64_t seekAt = -1;
    int64_t oldestKept = 0;
    int64_t mostKept = 0;
    const Played played = Play(job, [&](CPlayFilter& filter, mocks::MockSink& sink) {
        // Records the largest history size seen, so it can be checked against the limit.
        mostKept = std::max(mostKept, filter.HistoryFrames());
        // Only the first step at or past `seekAt` moves the position. `oldestKept` is the first
        // frame still in the history at that moment.
        if (seekAt < 0 && FramesOut(sink) >= c.seekAt) {
            seekAt = FramesOut(sink);
            oldestKept = filter.DecodedFrames() - filter.HistoryFrames();
            filter.SetPosition(c.target);
        }
    });
    ASSERT_EQ(played.state, SState::Finished);
    // The move goes where the case says: behind the history, or into it.
    ASSERT_EQ(oldestKept > c.target, c.restarts > 0 || c.resumeAt < 0);
    std::vector<float> expected;
    // Frames 0 up to `seekAt`, then from the resume frame to the end of the ramp.
    Append(Append(expected, 0, seekAt), c.resumeAt < 0 ? oldestKept : c.resumeAt, kFrames);
    EXPECT_TRUE(SameFrames(played.output[0], expected));
    if (c.channels == 2) {
        ASSERT_EQ(played.output[1].size(), played.output[0].size());
        for (size_t i = 0; i < played.output[1].size(); ++i)
            ASSERT_EQ(played.output[1][i], -played.output[0][i]);
    }
    EXPECT_EQ(played.restarts, c.restarts);
    EXPECT_LE(mostKept, kLimit);
    EXPECT_EQ(played.progress, 100);
}

INSTANTIATE_TEST_SUITE_P(Table, CPlayFilterFarSeek,
                         ::testing::Values(
                             // About 39000 frames decoded when the move comes: 29000 on are kept.
                             FarSeekCase{"WithinTheHistory", 2, 36000, 31000, true, 0, 31000},
                             FarSeekCase{"BeforeTheHistoryMono", 1, 36000, 12345, true, 1, 12345},
                             FarSeekCase{"BeforeTheHistoryStereo", 2, 36000, 12345, true, 1, 12345},
                             FarSeekCase{"BackToTheStart", 2, 50000, 0, true, 1, 0},
                             FarSeekCase{"NoFreshSource", 1, 36000, 5000, false, 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CPlayFilterSeek, MovingBackReplaysFromHistoryWithoutDecoding) {
    constexpr int64_t kFrames = 40000;
    // The default playback history holds the whole 40000 frames, so moving back to 0 can replay
    // all of them.
    int64_t seekAt = -1, decodedAtSeek = 0;
    const Played played =
        Play({8000, 2, kFrames, 0, 0, 0, 5000}, [&](CPlayFilter& filter, mocks::MockSink& sink) {
            if (seekAt < 0 && FramesOut(sink) >= 20000) {
                seekAt = FramesOut(sink);
                decodedAtSeek = filter.DecodedFrames();
                filter.SetPosition(0);
            }
            // While the replay is still behind what had been decoded, the decoded count must not
            // grow.
            if (seekAt >= 0 && filter.Position() < decodedAtSeek) {
                EXPECT_EQ(filter.DecodedFrames(), decodedAtSeek); // the decoder is left alone
            }
        });
    ASSERT_EQ(played.state, SState::Finished);
    std::vector<float> expected;
    Append(Append(expected, 0, seekAt), 0, kFrames);
    EXPECT_TRUE(SameFrames(played.output[0], expected));
}

TEST(CPlayFilterSeek, MovingAheadDecodesWithoutOutputThenResumesAtThatFrame) {
    constexpr int64_t kFrames = 40000;
    int64_t seekAt = -1;
    const Played played =
        Play({8000, 1, kFrames, 0, 0, 0, 5000}, [&](CPlayFilter& filter, mocks::MockSink& sink) {
            if (seekAt < 0 && FramesOut(sink) >= 8000) {
                seekAt = FramesOut(sink);
                // Guarantees that 30001 is ahead of everything decoded, so the filter has to
                // decode forward to reach it.
                ASSERT_LT(filter.DecodedFrames(), 30001);
                filter.SetPosition(30001);
            }
        });
    ASSERT_EQ(played.state, SState::Finished);
    std::vector<float> expected;
    Append(Append(expected, 0, seekAt), 30001, kFrames);
    EXPECT_TRUE(SameFrames(played.output[0], expected));
}

TEST(CPlayFilterSeek, EndSetBeforeThePositionEndsTheOutput) {
    int64_t stopAt = -1;
    const Played played =
        Play({8000, 2, 40000, 0, 0, 0, 5000}, [&](CPlayFilter& filter, mocks::MockSink& sink) {
            if (stopAt < 0 && FramesOut(sink) >= 12000) {
                stopAt = FramesOut(sink);
                // 500 ms is frame 4000, already behind the output at about 12000, so output stops
                // at once and progress reads 100.
                filter.SetEnd(500);
            }
        });
    ASSERT_EQ(played.state, SState::Finished);
    std::vector<float> expected;
    EXPECT_TRUE(SameFrames(played.output[0], Append(expected, 0, stopAt)));
    EXPECT_EQ(played.progress, 100);
}

// Replaying, the begin moves past everything decoded: the filter goes back
// to decoding ahead instead of waiting for a replay that can never start.
TEST(CPlayFilterSeek, BeginBeyondTheHistoryWhileReplayingDecodesAhead) {
    constexpr int64_t kFrames = 48000;
    int64_t seekAt = -1;
    const Played played =
        Play({8000, 1, kFrames, 0, 0, 0, 6000}, [&](CPlayFilter& filter, mocks::MockSink& sink) {
            if (seekAt < 0 && FramesOut(sink) >= 16000) {
                seekAt = FramesOut(sink);
                // The position goes back into the history, and then the begin moves to 32000, past
                // what has been decoded.
                filter.SetPosition(0);
                filter.SetBegin(4000); // frame 32000, beyond the history
            }
        });
    ASSERT_EQ(played.state, SState::Finished);
    std::vector<float> expected;
    Append(Append(expected, 0, seekAt), 32000, kFrames); // exactly the new begin
    EXPECT_TRUE(SameFrames(played.output[0], expected));
}

TEST(CPlayFilterSeek, StartPositionSkipsAheadInPlayback) {
    // The default mode is Playback. A start of 1000 ms is frame 8000, and 2500 ms states the full
    // 20000 frames.
    const Played played = Play({8000, 1, 20000, 0, 0, 1000, 2500});
    ASSERT_EQ(played.state, SState::Finished);
    std::vector<float> expected;
    EXPECT_TRUE(SameFrames(played.output[0], Append(expected, 8000, 20000)));
}

} // namespace
