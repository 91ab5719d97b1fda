/*
 * Drives CConverter through the job rig. A Job from MakeJob pairs a scripted decoder and a
 * recording sink with the rates, channels and stated duration of a conversion. Either BuildChain
 * is called directly so the blocks and buffers it wires can be inspected, or RunJob runs the whole
 * conversion and returns the progress reports, done messages and log it saw. The run tests script
 * stops, adjustment messages, reset failures, short writes and a refused resampler through decoder
 * callbacks and posted thread messages. Each then compares what the sink received with the input.
 */
#include "job/CConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "filters/CResampler.h"
#include "filters/CWavFilter.h"
#include "job/JobMessages.h"
#include "platform/CThread.h"
#include "platform/Messaging.h"
#include "playback/CPlayFilter.h"
#include "support/JobRig.h"

namespace {

using jobrig::Channels;
using jobrig::Job;
using jobrig::MakeJob;
using jobrig::Outcome;
using jobrig::Ramp;
using jobrig::Recording;
using jobrig::RunJob;

bool Contains(const std::vector<std::string>& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// One chain shape. BuildChain should create one buffer per channel at each link: Mono8kToStereo44k
// gives decoder 1 + play filter 1 + wav filter 2 + resampler 2 = 6. When the rates differ, `ratio`
// is the output rate over the input rate, so 44100 / 8000 = 5.5125.
struct ShapeCase {
    const char* name;
    uint32_t inRate;
    int inChannels;
    uint32_t outRate;
    int outChannels;
    size_t buffers;
    bool resampled;
    float ratio; // when resampled
};
// Gives each parameter its case name in gtest output instead of a byte dump.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class CConverterChain : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CConverterChain, BlocksBuffersAndWiringFollowTheChannelCounts) {
    const ShapeCase& c = GetParam();
    Recording recording;
    // Only BuildChain is called, so the ten-frame ramp matters only for its channel count.
    Job job = MakeJob(recording, Ramp(c.inChannels, 10), c.inRate, 1, c.outRate, c.outChannels);
    CConverter converter(job.info.get());
    converter.BuildChain();

    // The order is decoder, play filter, wav filter, resampler when the rates differ, then sink.
    ASSERT_EQ(converter.blocks.size(), c.resampled ? 5u : 4u);
    ASSERT_EQ(converter.buffers.size(), c.buffers);
    EXPECT_EQ(converter.blocks.front().get(), job.decoder);
    EXPECT_EQ(converter.blocks.back().get(), job.sink);
    EXPECT_EQ(converter.blocks[1].get(), converter.playFilter);
    EXPECT_EQ(converter.blocks[2].get(), converter.wavFilter);
    // A conversion builds no player; the play filter runs in Conversion mode instead.
    EXPECT_EQ(converter.player, nullptr);
    EXPECT_EQ(converter.playFilter->mode, CPlayFilter::Mode::Conversion);
    EXPECT_EQ(converter.wavFilter->outChannels, c.outChannels);

    // Every block reads what its predecessor writes; buffers are listed in
    // the order the chain creates them.
    std::vector<SBufferBase*> expected;
    // Checks one link: the writer's out pointers are the reader's in pointers, the left buffer
    // exists, and the right exists exactly when the link is stereo. The writer's buffers are then
    // appended in creation order for the comparison below.
    auto link = [&](SBuffer* outL, SBuffer* outR, SBuffer* inL, SBuffer* inR, int channels) {
        EXPECT_EQ(outL, inL);
        EXPECT_EQ(outR, inR);
        EXPECT_NE(outL, nullptr);
        EXPECT_EQ(outR != nullptr, channels == 2);
        expected.push_back(outL);
        if (outR)
            expected.push_back(outR);
    };
    CPlayFilter* play = converter.playFilter;
    CWavFilter* wav = converter.wavFilter;
    link(job.decoder->out.left, job.decoder->out.right, play->in.left, play->in.right,
         c.inChannels);
    // The play filter keeps the input's channel count; the wav filter is where the count becomes
    // the output's.
    link(play->out.left, play->out.right, wav->in.left, wav->in.right, c.inChannels);
    if (c.resampled) {
        auto* resampler = dynamic_cast<CResampler*>(converter.blocks[3].get());
        ASSERT_NE(resampler, nullptr);
        EXPECT_EQ(resampler->ratio, c.ratio);
        EXPECT_EQ(resampler->channels, c.outChannels);
        link(wav->out.left, wav->out.right, resampler->in.left, resampler->in.right, c.outChannels);
        link(resampler->out.left, resampler->out.right, job.sink->in.left, job.sink->in.right,
             c.outChannels);
    } else {
        link(wav->out.left, wav->out.right, job.sink->in.left, job.sink->in.right, c.outChannels);
    }
    ASSERT_EQ(expected.size(), converter.buffers.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(converter.buffers[i].get(), expected[i]) << "buffer " << i;
        // Every buffer, whatever the shape, holds 4096.
        EXPECT_EQ(converter.buffers[i]->capacity, 4096) << "buffer " << i;
    }
}

// Ratios are compared with EXPECT_EQ, so each is written as the exact float the converter is
// expected to compute.
INSTANTIATE_TEST_SUITE_P(
    Table, CConverterChain,
    ::testing::Values(ShapeCase{"Stereo44kToStereo44k", 44100, 2, 44100, 2, 6, false, 0},
                      ShapeCase{"Mono22kToMono8k", 22050, 1, 8000, 1, 4, true, 0x1.7384fp-2f},
                      ShapeCase{"MonoToStereo", 44100, 1, 44100, 2, 4, false, 0},
                      ShapeCase{"Mono8kToStereo44k", 8000, 1, 44100, 2, 6, true, 5.5125f},
                      ShapeCase{"Stereo48kToMono44k", 48000, 2, 44100, 1, 6, true, 0.91875f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CConverterChain, JobValuesReachTheFilters) {
    Recording recording;
    Job job = MakeJob(recording, Ramp(2, 10), 22050, 9000, 22050, 2);
    // Volume is a percentage, so 250 must become a gain of 2.5.
    job.info->volumePercent = 250;
    job.info->selectionBegin = 1000;
    job.info->selectionEnd = 3000;
    CConverter converter(job.info.get());
    converter.BuildChain();
    EXPECT_EQ(converter.wavFilter->Gain(), 2.5f);
    // Selection bounds are milliseconds turned into frames at the input rate: 1000 ms × 22050 /
    // 1000 = 22050, and 3000 ms gives 66150. The duration is the 9000 given to MakeJob.
    EXPECT_EQ(converter.playFilter->begin, 22050);
    EXPECT_EQ(converter.playFilter->end, 66150);
    EXPECT_EQ(converter.playFilter->durationMs, 9000);
    EXPECT_EQ(converter.playFilter->Position(), 0);
}

// A stop already queued when the run first looks at its messages ends the run before any pass.
// Each block is still finished, and the done message still carries 1.
TEST(CConverterRun, StopBeforeTheFirstPassStillFinishesEveryBlock) {
    Recording recording;
    Job job = MakeJob(recording, Ramp(1, 8000), 8000, 1000, 8000, 1);
    // Arrives while the chain is built, so it is waiting at the first look.
    job.decoder->onDuration = [] {
        platform::PostThreadMessage(platform::GetCurrentThreadId(), TM_STOP, 0, 0);
    };
    const Outcome outcome = RunJob(std::move(job.info), recording);

    EXPECT_EQ(recording.decoderSteps, 0);
    EXPECT_EQ(recording.sinkSteps, 0);
    EXPECT_TRUE(outcome.progress.empty());
    EXPECT_EQ(outcome.done, std::vector<platform::LPARAM>{1});
    EXPECT_EQ(outcome.logAtDone, (std::vector<std::string>{"decoder finished", "sink finished"}));
    EXPECT_TRUE(Contains(recording.log, "sink destroyed"));
}

// The first report is the percent after 1000 of the 80000 frames, measured against the stated
// duration and truncated. Against 10 s that is 1.25 → 1; against 5 s (40000 frames) 2.5 → 2;
// against 20 s 0.625 → 0. A duration of 0 also gives 0.
struct ProgressCase {
    const char* name;
    int32_t statedMs;             // the input is 10 s long
    platform::LPARAM firstReport; // after the first pass of 1000 frames
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class CConverterProgress : public ::testing::TestWithParam<ProgressCase> {};

// Even when the stated duration is wrong, reports must strictly rise and end at 100. The sink is
// finished but not yet destroyed when done arrives, and it received every input frame.
TEST_P(CConverterProgress, RisesOnceEachToOneHundredAndTheWholeInputArrives) {
    const ProgressCase& c = GetParam();
    Recording recording;
    const Channels input = Ramp(1, 80000);
    Job job = MakeJob(recording, input, 8000, c.statedMs, 8000, 1);
    const Outcome outcome = RunJob(std::move(job.info), recording);

    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.front(), c.firstReport);
    EXPECT_EQ(outcome.progress.back(), 100);
    for (size_t i = 1; i < outcome.progress.size(); ++i)
        EXPECT_LT(outcome.progress[i - 1], outcome.progress[i]) << "report " << i;
    EXPECT_EQ(outcome.done, std::vector<platform::LPARAM>{1});
    EXPECT_TRUE(Contains(outcome.logAtDone, "sink finished"));
    EXPECT_FALSE(Contains(outcome.logAtDone, "sink destroyed"));
    EXPECT_TRUE(recording.received[0] == input[0]) << recording.received[0].size() << " frames";
}

INSTANTIATE_TEST_SUITE_P(Table, CConverterProgress,
                         ::testing::Values(ProgressCase{"StatedExactly", 10000, 1},
                                           ProgressCase{"StatedShorter", 5000, 2},
                                           ProgressCase{"StatedLonger", 20000, 0},
                                           ProgressCase{"NoDuration", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sink refusing its reset ends the run before the first pass: done carries 0, no block is
// finished, and both blocks are only destroyed.
TEST(CConverterRun, AResetFailureEndsWithZeroAndDeletesTheGraph) {
    Recording recording;
    Job job = MakeJob(recording, Ramp(2, 8000), 8000, 1000, 16000, 2);
    job.sink->refuseReset = true;
    const Outcome outcome = RunJob(std::move(job.info), recording);

    EXPECT_EQ(outcome.done, std::vector<platform::LPARAM>{0});
    EXPECT_TRUE(outcome.progress.empty());
    EXPECT_TRUE(outcome.logAtDone.empty()) << "no Finish() after a failed reset";
    EXPECT_EQ(recording.decoderSteps, 0);
    EXPECT_EQ(recording.log, (std::vector<std::string>{"decoder destroyed", "sink destroyed"}));
}

TEST(CConverterRun, AdjustmentsAreDroppedDuringAConversion) {
    Recording recording;
    const Channels input = Ramp(2, 24000);
    Job job = MakeJob(recording, input, 8000, 3000, 8000, 2);
    // At pass 5 the decoder posts volume, selection, position and an unknown message to its own
    // thread. A conversion must ignore them all, so the sink's output still equals the input frame
    // for frame.
    job.decoder->onStep = [](int step) {
        if (step != 5)
            return;
        const platform::ThreadId self = platform::GetCurrentThreadId();
        const std::pair<uint32_t, int> adjustments[] = {{TM_SET_VOLUME, 500},
                                                        {TM_SET_SELECTION_BEGIN, 1000},
                                                        {TM_SET_SELECTION_END, 1500},
                                                        {TM_SET_PLAY_POSITION, 0},
                                                        {platform::WM_USER + 0x50, 7}};
        for (auto [message, value] : adjustments)
            ASSERT_TRUE(platform::PostThreadMessage(self, message, 0, value));
    };
    const Outcome outcome = RunJob(std::move(job.info), recording);

    EXPECT_EQ(outcome.done, std::vector<platform::LPARAM>{1});
    EXPECT_GT(recording.decoderSteps, 5);
    EXPECT_TRUE(recording.received == input) << "volume, selection or position changed the output";
    EXPECT_EQ(outcome.progress.back(), 100);
}

TEST(CConverterRun, AStopPostedDuringTheRunKeepsWhatWasWritten) {
    Recording recording;
    const Channels input = Ramp(1, 80000);
    Job job = MakeJob(recording, input, 8000, 10000, 8000, 1);
    // Posted from the window's thread while the worker waits in its report,
    // as the control's CancelConversion would.
    platform::LPARAM stoppedAt = -1;
    // The callback stands in for the window receiving reports. At the first report of 20 percent
    // or more it posts TM_STOP to the worker, and it does so once.
    const Outcome outcome =
        RunJob(std::move(job.info), recording,
               [&](uint32_t message, platform::LPARAM percent, platform::ThreadId worker) {
                   if (message == WM_JOB_EVENT && percent >= 20 && stoppedAt < 0) {
                       stoppedAt = percent;
                       EXPECT_TRUE(platform::PostThreadMessage(worker, TM_STOP, 0, 0));
                   }
                   return platform::LRESULT{0};
               });

    ASSERT_GE(stoppedAt, 20);
    // After the stop there must be no further report and a finished sink. The sink must hold a
    // prefix of the input: not empty, shorter than the input, and unchanged.
    EXPECT_EQ(outcome.progress.back(), stoppedAt) << "no report after the stop";
    EXPECT_EQ(outcome.done, std::vector<platform::LPARAM>{1});
    EXPECT_TRUE(Contains(outcome.logAtDone, "sink finished"));
    const auto& got = recording.received[0];
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), input[0].size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), input[0].begin()));
}

// Records a short write on its first step, as a full disk would.
class ShortWriteEncoder : public jobrig::RecordingEncoder {
  public:
    using RecordingEncoder::RecordingEncoder;
    // Calls the base step first so the frames are still recorded, then marks a write failure. The
    // test below expects that failure as WriteError in the done message's WPARAM.
    void Step() override {
        RecordingEncoder::Step();
        NoteWriteFailure();
    }
};

TEST(CConverterRun, TheDoneMessageSaysWhetherTheSinkFailedToWrite) {
    // The done LPARAM stays 1 in both runs; only the WPARAM code tells a failed write from a clean
    // one.
    for (const bool failing : {false, true}) {
        Recording recording;
        std::unique_ptr<CEncoder> sink;
        if (failing)
            sink = std::make_unique<ShortWriteEncoder>(8000, 1, &recording);
        Job job = MakeJob(recording, Ramp(1, 8000), 8000, 1000, 8000, 1, std::move(sink));
        const Outcome outcome = RunJob(std::move(job.info), recording);
        EXPECT_EQ(outcome.done, std::vector<platform::LPARAM>{1});
        EXPECT_EQ(outcome.doneFlags, std::vector<platform::WPARAM>{static_cast<platform::WPARAM>(
                                         failing ? ResultCode::WriteError : ResultCode::Success)});
    }
}

// A ratio the library refuses (an output rate of 0 gives a ratio of 0): its
// refusal ends the run with code 14 in the done message, and the sink still
// finishes its file.
TEST(CConverterRun, AResamplerTheLibraryRefusesEndsTheJobWithAnError) {
    Recording recording;
    Job job = MakeJob(recording, Ramp(1, 8000), 8000, 1000, 0, 1);
    const Outcome outcome = RunJob(std::move(job.info), recording);
    EXPECT_EQ(outcome.done, std::vector<platform::LPARAM>{1});
    EXPECT_EQ(outcome.doneFlags, std::vector<platform::WPARAM>{static_cast<platform::WPARAM>(
                                     ResultCode::ConversionNotPossible)});
    EXPECT_TRUE(Contains(outcome.logAtDone, "sink finished"));
}

} // namespace
