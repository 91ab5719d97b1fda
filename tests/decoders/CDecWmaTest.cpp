#include "decoders/CDecWma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "encoders/CEncWav.h"
#include "engine/Result.h"
#include "framework/SSystem.h"
#include "platform/CNssBuffer.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"
#include "support/MockBlocks.h"

// Where the system offers no Windows Media runtime there is nothing to test.
#define SKIP_WITHOUT_WMA_RUNTIME()                                                                 \
    if (!CDecWma(nullptr).IsAvailable())                                                           \
    GTEST_SKIP() << "this system has no Windows Media runtime"

namespace {

using fixtures::Audio;
using fixtures::TempDir;

// A WMA file made by ffmpeg from a sox tone with a frequency of its own on
// each channel, so swapped channels cannot pass.
std::string MakeWma(const TempDir& dir, const std::string& codec, int rate, int channels,
                    double seconds, const std::string& name = "input.wma") {
    const std::string wav = dir.Path(name + ".wav");
    std::string command = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                          " -b 16 '" + wav + "' synth " + std::to_string(seconds);
    for (int c = 0; c < channels; ++c)
        command += " sine " + std::to_string(300 + 170 * c);
    command += " vol 0.4 2>/dev/null";
    EXPECT_EQ(fixtures::Run(command), 0) << command;
    const std::string wma = dir.Path(name);
    EXPECT_EQ(fixtures::Run("ffmpeg -v error -y -i '" + wav + "' -c:a " + codec + " -b:a 64k '" +
                            wma + "'"),
              0);
    return wma;
}

Audio DecodeWithUs(const std::string& wma, const TempDir& dir) {
    return fixtures::DecodeWithUs(std::make_unique<CDecWma>(wma.c_str()), dir.Path("ours.wav"));
}

double ProbeSeconds(const std::string& file) {
    std::string out;
    EXPECT_EQ(
        fixtures::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'",
                      &out),
        0);
    return std::atof(out.c_str());
}

struct DecodeCase {
    const char* name;
    const char* codec;
    int rate;
    int channels;
};

class CDecWmaDecode : public ::testing::TestWithParam<DecodeCase> {};

// Same samples as ffmpeg's own decode of the file, the stated duration
// within 10 ms of ffprobe's.
TEST_P(CDecWmaDecode, AgreesWithFfmpeg) {
    SKIP_WITHOUT_WMA_RUNTIME();
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    const DecodeCase& test = GetParam();
    TempDir dir;
    const std::string wma = MakeWma(dir, test.codec, test.rate, test.channels, 1.5);

    CDecWma probe(wma.c_str());
    ASSERT_TRUE(probe.Open()) << ResultMessage(probe.OpenStatus().code);
    EXPECT_EQ(probe.Format().wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(probe.Format().nChannels, test.channels);
    EXPECT_EQ(probe.Format().nSamplesPerSec, static_cast<uint32_t>(test.rate));
    EXPECT_EQ(probe.Format().wBitsPerSample, 16);
    EXPECT_NEAR(probe.GetDuration(), ProbeSeconds(wma) * 1000.0, 10.0);

    const Audio ours = DecodeWithUs(wma, dir);
    const Audio reference = fixtures::DecodeWithFfmpeg(wma);
    // ffmpeg's files state more than their frames hold: extended reading
    // ends with the last frame too.
    auto extended = std::make_unique<CDecWma>(wma.c_str(), ReadingMode::Extended);
    ASSERT_TRUE(extended->Open());
    EXPECT_EQ(fixtures::DecodeWithOurDecoder(std::move(extended), dir.Path("extended.wav")).samples,
              ours.samples);
    ASSERT_EQ(ours.channels, test.channels);
    EXPECT_NEAR(static_cast<double>(ours.Frames()), static_cast<double>(reference.Frames()),
                test.rate * 0.01);
    for (int c = 0; c < test.channels; ++c) {
        const auto expected = reference.Channel(c);
        const auto channel = ours.Channel(c);
        const int lag = fixtures::BestLag(expected, channel, 256);
        const double snr = fixtures::SnrDb(expected, channel, lag);
        EXPECT_EQ(lag, 0) << "channel " << c;
        EXPECT_GT(snr, 80.0) << "channel " << c;
        std::printf("[ %s channel %d ] SNR against ffmpeg %.1f dB\n", test.name, c, snr);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CDecWmaDecode,
                         ::testing::Values(DecodeCase{"Wmav2Stereo44k", "wmav2", 44100, 2},
                                           DecodeCase{"Wmav2Mono22k", "wmav2", 22050, 1},
                                           DecodeCase{"Wmav2Stereo48k", "wmav2", 48000, 2},
                                           DecodeCase{"Wmav1Stereo32k", "wmav1", 32000, 2},
                                           DecodeCase{"Wmav1Mono44k", "wmav1", 44100, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CDecWma, RefusedInputs) {
    SKIP_WITHOUT_WMA_RUNTIME();
    TempDir dir;
    const std::string wav = dir.Path("really-a-wav.wma");
    fixtures::WriteWav(wav, fixtures::Sine(8000, 1, 440, 0.1));
    const std::string empty = dir.Path("empty.wma");
    std::fclose(std::fopen(empty.c_str(), "wb"));
    const struct {
        std::string file;
        ResultCode code;
    } cases[] = {
        {dir.Path("missing.wma"), ResultCode::CannotAccessInput}, // the base cannot open it
        {wav, ResultCode::CannotAccessInput}, // the reader does not take it: not ASF
        {empty, ResultCode::CannotAccessInput},
        {"", ResultCode::CannotAccessInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CDecWma decoder(c.file.c_str());
        EXPECT_FALSE(decoder.Open());
        EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code), ResultMessage(c.code));
        // Asked again, the runtime's refusal stands, whatever it was.
        EXPECT_FALSE(decoder.Open());
        EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code),
                     ResultMessage(ResultCode::WmaInitFailed));
        EXPECT_EQ(decoder.GetDuration(), 0);
        EXPECT_EQ(decoder.GetProgress(), 0);
    }
}

// The decoder with whether it has parsed its input in view.
struct InspectedWma : CDecWma {
    using CDecoder::OpenAttempted;
    using CDecWma::CDecWma;
};

TEST(CDecWma, IsAvailableNeedsNoFile) {
    SKIP_WITHOUT_WMA_RUNTIME();
    InspectedWma decoder(nullptr);
    SetResult(ResultCode::DecoderNotAssigned);
    EXPECT_TRUE(decoder.IsAvailable());
    EXPECT_EQ(GetLastResultText(), ResultMessage(ResultCode::DecoderNotAssigned)) << "the question sets no result";
    EXPECT_FALSE(decoder.OpenAttempted());
}

// A file cut short opens, plays what it holds and ends.
TEST(CDecWma, TruncatedFileEndsCleanly) {
    SKIP_WITHOUT_WMA_RUNTIME();
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe");
    TempDir dir;
    const std::string wma = MakeWma(dir, "wmav2", 44100, 2, 2.0);
    const auto size = std::filesystem::file_size(wma);
    // The header takes a part of the file, so a cut keeps a little less of
    // the audio than of the bytes, but most of it.
    const struct {
        double keep;
        size_t leastFrames;
    } cases[] = {{0.6, static_cast<size_t>(44100 * 2.0 * 0.6 * 0.75)}, {0.1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        const std::string cut = dir.Path("cut.wma");
        std::filesystem::copy_file(wma, cut, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(cut,
                                     static_cast<uintmax_t>(static_cast<double>(size) * c.keep));
        const Audio ours = DecodeWithUs(cut, dir);
        EXPECT_GE(ours.Frames(), c.leastFrames);
        EXPECT_LT(ours.Frames(), static_cast<size_t>(44100 * 2.0 * c.keep + 4096));
    }
}

// A reader that hands out scripted samples (or failures) with their times.
class ScriptedReader final : public IWMSyncReader {
  public:
    std::vector<std::vector<int16_t>> samples;
    bool failForever = false;
    size_t next = 0;
    int calls = 0;

    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; } // owned by the test
    HRESULT Open(const WCHAR*) override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT SetReadStreamSamples(WORD, BOOL) override { return S_OK; }
    HRESULT GetOutputFormatCount(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetOutputFormat(DWORD, DWORD, IWMOutputMediaProps**) override { return E_NOTIMPL; }
    HRESULT GetNextSample(WORD, INSSBuffer** sample, QWORD* time, QWORD* duration, DWORD*, DWORD*,
                          WORD*) override {
        ++calls;
        if (failForever)
            return E_FAIL;
        if (next == samples.size())
            return NS_E_NO_MORE_SAMPLES;
        const auto& values = samples[next++];
        CNssBuffer* buffer = CNssBuffer::Create(static_cast<DWORD>(values.size() * 2));
        std::memcpy(buffer->Bytes(), values.data(), values.size() * 2);
        *sample = buffer;
        *time = 10000ull * 100 * (next - 1); // 100 ms each
        *duration = 10000ull * 100;
        return S_OK;
    }
};

struct ScriptedRun {
    SSystem graph;
    CDecWma* decoder = nullptr;
    mocks::MockSink* sink = nullptr;
};

// decoder -> sink taking at most `sinkFrames` per step, over `reader`, which
// states `durationMs`.
void Build(ScriptedRun& run, ScriptedReader& reader, int channels, int32_t sinkFrames,
           int32_t durationMs = 300, uint64_t framesStated = UINT64_MAX) {
    auto decoder = std::make_unique<CDecWma>("scripted.wma");
    ComPtr<IWMSyncReader> source;
    reader.AddRef();
    *source.put() = &reader;
    decoder->ReadFrom(std::move(source), PcmFormat(8000, static_cast<uint16_t>(channels), 16),
                      durationMs, framesStated);
    auto sink = std::make_unique<mocks::MockSink>(channels, sinkFrames);
    sink->maxSteps = 100000;
    decoder->out = sink->in = mocks::AddBuffers(run.graph, channels);
    run.decoder = decoder.get();
    run.sink = sink.get();
    run.graph.AddBlock(std::move(decoder));
    run.graph.AddBlock(std::move(sink));
}

// Samples larger than the room downstream are continued where they stopped:
// every value arrives once, in order, each channel on its own side; a lone
// value left at the end of an odd-sized sample is dropped, not waited on.
TEST(CDecWma, SamplesSplitAcrossStepsKeepTheirChannels) {
    SKIP_WITHOUT_WMA_RUNTIME();
    ScriptedReader reader;
    std::vector<float> left, right;
    int16_t value = 1;
    for (const size_t frames : {5000u, 3u, 4096u}) {
        std::vector<int16_t> sample;
        for (size_t i = 0; i < frames; ++i) {
            sample.push_back(value);
            sample.push_back(static_cast<int16_t>(-value));
            left.push_back(value / 32768.0f);
            right.push_back(-value / 32768.0f);
            ++value;
        }
        reader.samples.push_back(sample);
    }
    reader.samples[1].push_back(7); // odd length
    ScriptedRun run;
    Build(run, reader, 2, 1000);
    run.graph.Execute();
    EXPECT_EQ(run.decoder->state, SState::Finished);
    EXPECT_EQ(run.sink->received[0], left);
    EXPECT_EQ(run.sink->received[1], right);
    EXPECT_EQ(run.decoder->PositionMs(), 300);
    EXPECT_EQ(run.decoder->GetProgress(), 100);
}

// Extended reading trusts only a length the header states itself: a file of
// ours gives back the source's frames, but once its size is not what the
// header says (so the demuxer estimates its length instead) it plays all it
// holds, as in strict reading.
TEST(CDecWma, ExtendedReadingEndsOnlyWhereTheHeaderSays) {
    SKIP_WITHOUT_WMA_RUNTIME();
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const Audio source = fixtures::Sweep(44100, 2, 2.0);
    fixtures::WriteWav(dir.Path("src.wav"), source);
    const std::string wma = dir.Path("ours.wma");
    ASSERT_EQ(fixtures::Run("'" + fixtures::CliPath() + "' convert '" + dir.Path("src.wav") +
                            "' '" + wma + "' --quiet"),
              0);
    const auto decode = [&](const std::string& file, ReadingMode reading) {
        auto decoder = std::make_unique<CDecWma>(file.c_str(), reading);
        EXPECT_TRUE(decoder->Open());
        return fixtures::DecodeWithOurDecoder(std::move(decoder), dir.Path("out.wav"));
    };
    EXPECT_EQ(decode(wma, ReadingMode::Extended).Frames(), source.Frames());
    // Cut short, and grown by a fifth: either way not the size it states.
    const auto size = std::filesystem::file_size(wma);
    for (const auto newSize : {size * 6 / 10, size * 6 / 5}) {
        SCOPED_TRACE(newSize);
        const std::string edited = dir.Path("edited.wma");
        std::filesystem::copy_file(wma, edited, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(edited, newSize);
        const Audio extended = decode(edited, ReadingMode::Extended);
        EXPECT_NE(extended.Frames(), source.Frames());
        EXPECT_EQ(extended.samples, decode(edited, ReadingMode::Strict).samples);
    }
}

// Extended reading ends at the stated length, within a sample, and reads
// nothing after it.
TEST(CDecWma, ExtendedReadingEndsAtTheStatedLength) {
    SKIP_WITHOUT_WMA_RUNTIME();
    ScriptedReader reader;
    reader.samples = {std::vector<int16_t>(5000, 1), std::vector<int16_t>(3000, 2),
                      std::vector<int16_t>(100, 3)};
    ScriptedRun run;
    Build(run, reader, 1, 1000, 300, 5002);
    run.graph.Execute();
    EXPECT_EQ(run.decoder->state, SState::Finished);
    std::vector<float> expected(5000, 1 / 32768.0f);
    expected.insert(expected.end(), 2, 2 / 32768.0f);
    EXPECT_EQ(run.sink->received[0], expected);
    EXPECT_EQ(reader.calls, 2);
}

// A reader that fails every read ends the stream after a bounded number of
// steps instead of holding the job; without a stated duration the progress
// is 0, not a division by zero.
TEST(CDecWma, AReaderThatAlwaysFailsEndsTheStream) {
    SKIP_WITHOUT_WMA_RUNTIME();
    ScriptedReader reader;
    reader.failForever = true;
    ScriptedRun run;
    Build(run, reader, 1, 4096, 0);
    run.graph.Execute();
    EXPECT_EQ(run.decoder->state, SState::Finished);
    EXPECT_EQ(reader.calls, CDecoder::kMaxReadErrorsInARow + 1);
    EXPECT_EQ(run.decoder->GetProgress(), 0);
}

} // namespace
