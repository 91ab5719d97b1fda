/*
 * Tests a block that wraps libsamplerate's sinc converter inside the chain framework, and checks
 * it against the library driven directly. Each run builds source, resampler and sink with
 * mocks::BuildChain, then runs the system to the end. It also samples the resampler's
 * PendingFloats at every sink step. ResampleStraight gives the reference output, so exact equality
 * shows that chunk size and sink pace leave the samples unchanged. Other tests pin the sizing of
 * the output area, the frames taken per call, output lengths, single-step behaviour and tone
 * distortion.
 */
#include "filters/CResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "support/AudioFixtures.h"
#include "support/MockBlocks.h"

namespace {

// The library fed straight from the input, 4096 frames a call, with room for
// all it makes: what the block must reproduce however it paces the stream.
mocks::Channels ResampleStraight(const mocks::Channels& input, float ratio) {
    // The frame count comes from channel 0, and every other channel is read at the same indices.
    const size_t channels = input.size();
    const size_t frames = input[0].size();
    // The library takes interleaved floats, so sample c of frame i goes to i * channels + c.
    std::vector<float> interleaved(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c)
            interleaved[i * channels + c] = input[c][i];
    int error = 0;
    SrcStatePtr state(src_new(SRC_SINC_FASTEST, static_cast<int>(channels), &error));
    // Room for one call's output: 4096 frames times the ratio plus 4096 spare frames, per channel.
    // At ratio 6 that is 28672 frames. One call per chunk is enough only because all of a chunk's
    // output fits here.
    std::vector<float> out(static_cast<size_t>(4096.0 * ratio + 4096) * channels);
    mocks::Channels result(channels);
    size_t done = 0;
    // Once done reaches frames, input_frames becomes 0 and end_of_input is set. That last call
    // flushes the filter's tail and ends the loop.
    for (bool ended = false; !ended;) {
        SRC_DATA data{};
        data.data_in = interleaved.data() + done * channels;
        data.input_frames = static_cast<long>(std::min<size_t>(4096, frames - done));
        data.end_of_input = data.input_frames == 0;
        data.data_out = out.data();
        data.output_frames = static_cast<long>(out.size() / channels);
        data.src_ratio = ratio;
        EXPECT_EQ(src_process(state.get(), &data), 0);
        // Every frame offered must be used, since done advances by the full count given and not by
        // input_frames_used.
        EXPECT_EQ(data.input_frames_used, data.input_frames);
        for (long i = 0; i < data.output_frames_gen; ++i)
            for (size_t c = 0; c < channels; ++c)
                result[c].push_back(out[static_cast<size_t>(i) * channels + c]);
        done += static_cast<size_t>(data.input_frames);
        ended = data.end_of_input != 0;
    }
    return result;
}

// Splits a fixture sine of the given rate, channel count, frequency and length into one vector per
// channel.
mocks::Channels Tone(int rate, int channels, double frequency, double seconds) {
    const fixtures::Audio audio = fixtures::Sine(rate, channels, frequency, seconds, 0.5, 100.0);
    mocks::Channels result;
    for (int c = 0; c < channels; ++c)
        result.push_back(audio.Channel(c));
    return result;
}

// The quotient is formed in long double and rounded once to float. The ratio is then the float
// nearest to to / from, which is also the value the block stores.
float Ratio(int to, int from) {
    return static_cast<float>(static_cast<long double>(to) / static_cast<long double>(from));
}

// Result of one chain run: the sink's samples per channel, the system's final state, and the
// largest PendingFloats value seen at any sink step.
struct Outcome {
    mocks::Channels output;
    SState state;
    size_t peakPendingFloats = 0;
};

// sourceChunk and sinkFramesPerStep go to BuildChain as the source's chunk and the sink's pace.
Outcome Resample(const mocks::Channels& input, float ratio, int32_t sinkFramesPerStep,
                 int32_t sourceChunk = 4096) {
    mocks::Chain chain;
    const int channels = static_cast<int>(input.size());
    CResampler* resampler =
        mocks::BuildChain(chain, std::make_unique<CResampler>(ratio, channels), input,
                          channels, sourceChunk, sinkFramesPerStep);
    Outcome run;
    // The lambda holds run and resampler by reference. This works because Execute runs to the end
    // before the function returns.
    chain.sink->onStep = [&] {
        run.peakPendingFloats = std::max(run.peakPendingFloats, resampler->PendingFloats());
    };
    chain.system.Execute();
    run.state = chain.system.state;
    // The samples are moved out before chain, which owns the sink, is destroyed.
    run.output = std::move(chain.sink->received);
    return run;
}

TEST(CResamplerArea, OutputAreaCoversTwoBuffersAndTheRatio) {
    EXPECT_EQ(ResamplerOutputFloats(0.5f), 8192);                // 5096 is below 8192
    EXPECT_EQ(ResamplerOutputFloats(Ratio(44100, 8000)), 46158); // float(8192 x 5.5125 + 1000)
    // At ratio 1 the formula gives 8192 + 1000 = 9192, above the 8192 floor.
    EXPECT_EQ(ResamplerOutputFloats(1.0f), 9192);
    CResampler stereo(Ratio(44100, 8000), 2);
    // The library is told the area in frames, so the float count is split over the channels: 46158
    // / 2 = 23079.
    EXPECT_EQ(stereo.srcData.output_frames, 46158 / 2);
    // The stored ratio is the double of the float ratio, not the exact 44100 / 8000.
    EXPECT_EQ(stereo.srcData.src_ratio, static_cast<double>(5.5125f));
}

// Past 256 the area keeps its size and each call takes fewer frames, so
// that 1 Hz to 192 kHz needs no more memory than 1 Hz to 256 Hz.
TEST(CResamplerArea, LargeRatiosTakeFewerFramesPerCallNotALargerArea) {
    EXPECT_EQ(ResamplerInputFrames(0.01f), 4096);
    EXPECT_EQ(ResamplerInputFrames(256.0f), 4096);
    EXPECT_EQ(ResamplerInputFrames(8000.0f), 131); // 4096 x 256 / 8000
    EXPECT_EQ(ResamplerInputFrames(192000.0f), 5);
    // 4096 x 256 / 4e6 is about 0.26, and the count still comes out as 1 frame.
    EXPECT_EQ(ResamplerInputFrames(4.0e6f), 1);
    CResampler huge(192000.0f, 2);
    // Any ratio above 256 uses the area sized for 256.
    EXPECT_EQ(huge.outputFloats, ResamplerOutputFloats(256.0f));
    // The boundaries lie at a factor of 192000 one way and 256 the other.
    EXPECT_TRUE(CResampler::WithinReach(1, 192000));
    EXPECT_FALSE(CResampler::WithinReach(1, 192001));
    EXPECT_TRUE(CResampler::WithinReach(256, 1));
    EXPECT_FALSE(CResampler::WithinReach(257, 1));
}

struct LengthCase {
    int from, to, channels, frames;
};
// gtest calls PrintTo to name a parameter in its failure output.
void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.frames << " frames x" << c.channels << " " << c.from << " to " << c.to << " Hz";
}

class CResamplerLength : public ::testing::TestWithParam<LengthCase> {};

// Includes the library's flushed tail: without the end-of-input call the
// output falls short by the filter's delay.
TEST_P(CResamplerLength, OutputIsInputTimesRatioWithinAFrame) {
    const LengthCase c = GetParam();
    const mocks::Channels input =
        Tone(c.from, c.channels, 440.0, static_cast<double>(c.frames) / c.from);
    const float ratio = Ratio(c.to, c.from);
    const Outcome run = Resample(input, ratio, 4096);
    ASSERT_EQ(run.state, SState::Finished);
    // Example: 30001 frames from 8000 to 44100 Hz expects about 30001 x 5.5125, roughly 165380.5
    // frames per channel.
    const double expected = static_cast<double>(input[0].size()) * ratio;
    for (const auto& channel : run.output)
        EXPECT_NEAR(static_cast<double>(channel.size()), expected, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CResamplerLength,
    ::testing::Values(LengthCase{44100, 22050, 1, 10000}, LengthCase{8000, 44100, 2, 30001},
                      LengthCase{44100, 48000, 2, 100000}, LengthCase{22050, 8000, 1, 4095},
                      LengthCase{8000, 48000, 1, 1}, LengthCase{1, 8000, 2, 300},
                      LengthCase{100, 48000, 2, 2000}, LengthCase{1, 192000, 1, 2}));

TEST(CResamplerStep, StereoReadsTheSmallerCountFromBothSides) {
    mocks::Chain chain;
    CResampler* resampler =
        mocks::BuildChain(chain, std::make_unique<CResampler>(0.5f, 2), mocks::Channels(2), 2);
    // Resetting readies the buffers, so the test can write to them and call Process without
    // running the chain.
    chain.system.Reset();
    resampler->in.left->Write(300);
    resampler->in.right->Write(250);
    // Writes start at ring position 0 after a reset, so filling the raw storage from index 0 sets
    // the frames just written.
    std::fill_n(resampler->in.left->data.get(), 300, 0.25f);
    std::fill_n(resampler->in.right->data.get(), 300, -0.25f);
    // Both sides give up the smaller count, 250, which leaves 50 on the left. Equal free space on
    // the outputs shows the two channels produced the same number of frames.
    resampler->Process();
    EXPECT_EQ(resampler->in.left->GetAvailable(resampler), 50);
    EXPECT_EQ(resampler->in.right->GetAvailable(resampler), 0);
    EXPECT_EQ(resampler->out.left->GetFree(), resampler->out.right->GetFree());
}

TEST(CResamplerStep, StaysRunningUntilTheFlushedTailIsWritten) {
    mocks::Chain chain;
    CResampler* resampler =
        mocks::BuildChain(chain, std::make_unique<CResampler>(2.0f, 1), mocks::Channels(1), 1);
    chain.system.Reset();
    resampler->in.left->Write(3000);
    std::fill_n(resampler->in.left->data.get(), 3000, 0.5f);
    resampler->in.left->state = SState::EndOfStream;
    // With the output ring full, the converted frames cannot leave the block, so they must stay
    // pending inside it.
    resampler->out.left->Write(4096); // the sink has not read anything yet
    for (int pass = 0; pass < 4; ++pass) {
        resampler->Process();
        EXPECT_EQ(resampler->state, SState::Running);
    }
    EXPECT_GT(resampler->PendingFloats(), 0u);

    int64_t delivered = 0;
    // The 100000 cap stops the loop if the block never finishes.
    while (resampler->state == SState::Running && delivered < 100000) {
        const int32_t n = resampler->out.left->GetAvailable(chain.sink);
        resampler->out.left->Read(n, chain.sink);
        delivered += n;
        resampler->Process();
    }
    EXPECT_EQ(resampler->state, SState::Finished);
    EXPECT_EQ(resampler->out.left->state, SState::EndOfStream);
    EXPECT_EQ(resampler->PendingFloats(), 0u);
    // Every frame of the library's output, its flushed tail included.
    EXPECT_EQ(delivered + resampler->out.left->GetAvailable(chain.sink), 4096 + 6000);
}

struct ToneCase {
    int from, to;
    double frequency;
};
void PrintTo(const ToneCase& c, std::ostream* os) {
    *os << c.frequency << " Hz tone " << c.from << " to " << c.to << " Hz";
}

class CResamplerQuality : public ::testing::TestWithParam<ToneCase> {};

TEST_P(CResamplerQuality, ToneThdPlusNoiseAtMostMinus85Db) {
    const ToneCase c = GetParam();
    const mocks::Channels input = Tone(c.from, 1, c.frequency, 2.0);
    const Outcome run = Resample(input, Ratio(c.to, c.from), 4096);
    ASSERT_EQ(run.state, SState::Finished);
    // Leave out the filter's start and end transients.
    const std::vector<float>& out = run.output[0];
    // edge is a tenth of a second at the output rate. The assertion requires more than four of
    // these, so some middle remains after trimming.
    const size_t edge = static_cast<size_t>(c.to / 10);
    ASSERT_GT(out.size(), 4 * edge);
    const std::vector<float> middle(out.begin() + static_cast<std::ptrdiff_t>(edge),
                                    out.end() - static_cast<std::ptrdiff_t>(edge));
    // The float ratio puts the real output rate a little off c.to; over
    // seconds that phase drift alone would read as distortion.
    const double rate = c.from * static_cast<double>(Ratio(c.to, c.from));
    const double db = fixtures::ThdPlusNoiseDb(middle, c.to, c.frequency * c.to / rate);
    // RecordProperty adds the measured figure to the test's XML report.
    RecordProperty("thd_n_db", std::to_string(db));
    EXPECT_LE(db, -85.0);
}

INSTANTIATE_TEST_SUITE_P(Table, CResamplerQuality,
                         ::testing::Values(ToneCase{8000, 44100, 1000.0},
                                           ToneCase{44100, 22050, 5000.0}));

// A sink far slower than the decoder: with the ratio above 1 every step of
// input makes several buffers of output. Input waits while a buffer's worth
// is pending, so memory stays bounded whatever the length (an hour at
// 8 kHz behaves as this minute does), and the samples equal those of the
// library fed every input at once.
TEST(CResamplerPending, UpsamplingKeepsMemoryBoundedAndOutputIdentical) {
    const mocks::Channels input = Tone(8000, 2, 1000.0, 60.0);
    const float ratio = Ratio(48000, 8000);
    // 60 seconds of stereo at 8 kHz is 480000 frames. The source hands out 1000 frames at a time
    // and the sink takes 1500 a step, against about 6000 output frames made per input chunk.
    const Outcome run = Resample(input, ratio, 1500, 1000);
    ASSERT_EQ(run.state, SState::Finished);
    // The bound is in floats for two channels: the pending frame limit plus one output area's
    // frames per channel. At ratio 6 that area is 8192 x 6 + 1000 = 50152 floats.
    const size_t bound = 2 * (CResampler::kPendingFrameLimit +
                              static_cast<size_t>(ResamplerOutputFloats(ratio) / 2));
    EXPECT_LE(run.peakPendingFloats, bound);

    const mocks::Channels reference = ResampleStraight(input, ratio);
    ASSERT_EQ(run.output.size(), 2u);
    for (size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(run.output[c].size(), reference[c].size());
        // Samples are compared exactly, not within a tolerance.
        EXPECT_TRUE(run.output[c] == reference[c]) << "channel " << c;
    }
}

TEST(CResamplerPending, ChunkingAndSinkPaceDoNotChangeTheSamples) {
    const mocks::Channels input = Tone(22050, 1, 3000.0, 1.5);
    const float ratio = Ratio(8000, 22050);
    const mocks::Channels reference = ResampleStraight(input, ratio);
    for (auto [chunk, sinkPace] :
         {std::pair{4096, 4096}, std::pair{7, 4096}, std::pair{4096, 3}, std::pair{333, 250}}) {
        const Outcome run = Resample(input, ratio, sinkPace, chunk);
        ASSERT_EQ(run.state, SState::Finished);
        EXPECT_TRUE(run.output[0] == reference[0]) << "chunk " << chunk << " pace " << sinkPace;
    }
}

} // namespace
