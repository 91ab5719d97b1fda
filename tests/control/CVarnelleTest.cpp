#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "control/CVarnelle.h"
#include "control/OwnedBstr.h"
#include "engine/Result.h"
#include "platform/FileAccess.h"
#include "platform/MessageBox.h"
#include "platform/WaveOut.h"
#include "support/AudioFixtures.h"
#include "support/ControlHost.h"
#include "support/EncoderSettings.h"
#include "support/WaveCapture.h"

namespace {

using fixtures::ControlHost;
using fixtures::TempDir;
using Clock = std::chrono::steady_clock;

constexpr DISPID kBegin = DISPID_OnConvertBegin;
constexpr DISPID kEnd = DISPID_OnConvertEnd;
constexpr DISPID kProgress = DISPID_OnConvertProgress;
constexpr DISPID kPlayBegin = DISPID_OnPlayBegin;
constexpr DISPID kPlayEnd = DISPID_OnPlayEnd;
constexpr DISPID kPosition = DISPID_OnPlayPosition;

std::string Text(ResultCode code) { return ResultMessage(code); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// RIFF and data sizes of a canonical 44-byte-header WAV agree with its length.
void ExpectConsistentWav(const std::string& path) {
    const std::string bytes = ReadFile(path);
    ASSERT_GE(bytes.size(), 44u);
    auto field = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(field(4), bytes.size() - 8);
    EXPECT_EQ(field(40), bytes.size() - 44);
}

class CVarnelleTest : public ::testing::Test {
  protected:
    void SetUp() override { WaveOutUseNullDevice(); }
    void TearDown() override {
        EXPECT_TRUE(fixtures::PumpUntilNoWorkers()) << "a job worker never ended";
        WaveOutUseSystemDevice();
    }

    std::string MakeWav(const std::string& name, int rate, int channels, double seconds) {
        const std::string path = dir.Path(name);
        fixtures::WriteWav(path, fixtures::Sine(rate, channels, 440, seconds));
        return path;
    }

    std::shared_ptr<WaveCapture> UseCapture(WaveCapture::Pace pace) {
        auto capture = std::make_shared<WaveCapture>(pace);
        WaveOutUseCaptureDevice(capture);
        return capture;
    }

    TempDir dir;
};

// Every way of starting a job, with arguments that the built encoders accept.
const std::vector<std::pair<std::string, std::function<VARIANT_BOOL(CVarnelle&)>>> kStarts = {
    {"ConvertToWav", [](CVarnelle& c) { return c.ConvertToWav(22050, 1, 16); }},
    {"ConvertToOgg", [](CVarnelle& c) { return c.ConvertToOgg(22050, 1, 50); }},
    {"ConvertToMp3", [](CVarnelle& c) { return c.ConvertToMp3(22050, 1, 64, 0); }},
    {"ConvertToWma", [](CVarnelle& c) { return c.ConvertToWma(22050, 1, 32, 0); }},
    {"ConvertToAac", [](CVarnelle& c) { return c.ConvertToAac(22050, 1, 100); }},
    {"ConvertToMp4", [](CVarnelle& c) { return c.ConvertToMp4(22050, 1, 100); }},
    {"ConvertToMmf", [](CVarnelle& c) { return c.ConvertToMmf(8000, 1, 1); }},
    {"ConvertToAmr", [](CVarnelle& c) { return c.ConvertToAmr(7, 0); }},
    {"PlayStart", [](CVarnelle& c) { return c.PlayStart(); }},
};

TEST_F(CVarnelleTest, StartFailuresReturnZeroWithTheCauseAndRaiseNothing) {
    const std::string good = MakeWav("in.wav", 8000, 1, 0.2);
    const std::string garbage = dir.Path("garbage.wav");
    std::ofstream(garbage) << "this is no RIFF file at all, only text";
    const std::string out = dir.Path("out.wav");
    const struct {
        std::string input;
        std::string output;
        std::function<VARIANT_BOOL(CVarnelle&)> start;
        ResultCode code;
    } cases[] = {
        {good, dir.Path("missing/out.wav"), kStarts[0].second, ResultCode::CannotAccessOutput},
        {dir.Path("missing.wav"), out, kStarts[0].second, ResultCode::CannotAccessInput},
        {garbage, out, kStarts[8].second, ResultCode::InvalidHeader},
        {good, out, [](CVarnelle& c) { return c.ConvertToWav(8000, 1, 12); },
         ResultCode::InvalidEncodingParameters},
        {good, out, [](CVarnelle& c) { return c.ConvertToWav(8000, 6, 16); },
         ResultCode::OutputChannels},
        // No format within the rate (the tests' build always has a Windows
        // Media runtime: ours, where the system has none).
        {good, out, [](CVarnelle& c) { return c.ConvertToWma(8000, 1, 100, 0); },
         ResultCode::ConversionNotPossible},
        // A rate AAC has no index for would play at the wrong speed.
        {good, out, [](CVarnelle& c) { return c.ConvertToMp4(44000, 1, 100); },
         ResultCode::ConversionNotPossible},
        // encoders not built yet
        {good, out, [](CVarnelle& c) { return c.ConvertToAmr(8, 0); },
         ResultCode::InvalidEncodingParameters},
        {good, out, [](CVarnelle& c) { return c.ConvertToAmr(-1, 0); },
         ResultCode::InvalidEncodingParameters},
        {dir.Path("song.xyz"), out, kStarts[0].second, ResultCode::NoDecoder},
    };
    for (const auto& c : cases) {
        ControlHost host;
        host.SetInput(c.input);
        host.SetOutput(c.output);
        SetResult(ResultCode::Success);
        EXPECT_EQ(c.start(*host.control), 0) << c.input << " " << Text(c.code);
        EXPECT_EQ(host.LastError(), Text(c.code));
        EXPECT_TRUE(host.sink.events.empty()) << Text(c.code);
        // Nothing of the attempt survives: the object is idle.
        host.SetInput(good);
        host.SetOutput(dir.Path("next.wav"));
        EXPECT_EQ(host->ConvertToWav(8000, 1, 16), 1);
        EXPECT_EQ(host.Milestones(), std::vector<DISPID>{kBegin});
        ASSERT_TRUE(host.PumpUntilCount(kEnd, 1));
    }
    EXPECT_FALSE(Exists(dir.Path("missing/out.wav")));
}

TEST_F(CVarnelleTest, EveryStartWithoutAnInputFileFailsWithCode5) {
    ControlHost host;
    host.SetOutput(dir.Path("out.wav"));
    for (const auto& [name, start] : kStarts) {
        SetResult(ResultCode::Success);
        EXPECT_EQ(start(*host.control), 0) << name;
        EXPECT_EQ(host.LastError(), Text(ResultCode::NoDecoder)) << name;
    }
    EXPECT_TRUE(host.sink.events.empty());
    EXPECT_FALSE(Exists(dir.Path("out.wav")));
}

TEST_F(CVarnelleTest, PropertiesReadBackAndPutsLeaveTheLastResult) {
    ControlHost host;
    SetResult(ResultCode::InvalidHeader);
    const struct {
        LONG put, get;
    } volumes[] = {{0, 10},  {1000, 500}, {250, 250}, {9, 10},
                   {10, 10}, {500, 500},  {501, 500}, {-40, 10}};
    for (const auto& v : volumes) {
        LONG value = 0;
        EXPECT_EQ(host->put_VolumePercent(v.put), S_OK);
        EXPECT_EQ(host->get_VolumePercent(&value), S_OK);
        EXPECT_EQ(value, v.get) << v.put;
    }
    // Selections are stored as given, whatever they say.
    LONG begin = 0, end = 0;
    host->put_SelectionBegin(-300);
    host->put_SelectionEnd(-900);
    host->get_SelectionBegin(&begin);
    host->get_SelectionEnd(&end);
    EXPECT_EQ(begin, -300);
    EXPECT_EQ(end, -900);

    for (const auto& [put, get] :
         std::vector<std::pair<VARIANT_BOOL, VARIANT_BOOL>>{{-1, 1}, {0, 0}, {2, 1}, {1, 1}}) {
        VARIANT_BOOL loop = 7;
        host->put_PlayLoop(put);
        EXPECT_EQ(host->get_PlayLoop(&loop), S_OK);
        EXPECT_EQ(loop, get) << put;
    }

    OwnedBstr name;
    host->get_InputFile(name.Receive());
    EXPECT_EQ(name.get(), nullptr); // empty reads as a null BSTR
    host.SetInput("d\xC3\xA9j\xC3\xA0/\xE2\x99\xAA.wav");
    host->get_InputFile(name.Receive());
    EXPECT_EQ(SysStringLen(name.get()), 10u);
    EXPECT_EQ(name.Narrow(), "d\xC3\xA9j\xC3\xA0/\xE2\x99\xAA.wav");
    host.SetOutput("o.mp3");
    host->get_OutputFile(name.Receive());
    EXPECT_EQ(name.Narrow(), "o.mp3");
    host->put_OutputFile(nullptr);
    host->get_OutputFile(name.Receive());
    EXPECT_EQ(name.get(), nullptr);

    EXPECT_EQ(host.LastError(), Text(ResultCode::InvalidHeader));
    EXPECT_EQ(host->CanDecodeWma(), 1);
    EXPECT_EQ(host->CanEncodeWma(), 1);
    EXPECT_EQ(host->CanEncodeMmf(), 1); // our SMAF libraries lie beside the library
    EXPECT_EQ(host.LastError(), Text(ResultCode::InvalidHeader)) << "the availability tests set no result";
}

TEST_F(CVarnelleTest, DurationComesFromAFreshDecoder) {
    ControlHost host;
    LONG ms = -1;
    host.SetInput(dir.Path("song.xyz"));
    SetResult(ResultCode::InvalidHeader);
    EXPECT_EQ(host->get_Duration(&ms), S_OK);
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(host.LastError(), Text(ResultCode::InvalidHeader)); // no decoder: the result is left alone

    host.SetInput(dir.Path("missing.wav"));
    host->get_Duration(&ms);
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(host.LastError(), Text(ResultCode::CannotAccessInput));

    host.SetInput(MakeWav("in.wav", 8000, 2, 1.5));
    host.SetOutput(dir.Path("out.wav"));
    ASSERT_EQ(host->ConvertToWav(8000, 2, 16), 1);
    host->get_Duration(&ms); // no busy check
    EXPECT_EQ(ms, 1500);
    ASSERT_TRUE(host.PumpUntilCount(kEnd, 1));
}

// Extended reading is a C++ host's choice, off by default: the automation
// interface's hosts keep the refusals. Once set it reaches every use of the
// input: its duration, its format and a job.
TEST_F(CVarnelleTest, ExtendedReadingIsOffUntilTheHostSetsIt) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const std::string input = dir.Path("float.wave");
    ASSERT_EQ(fixtures::Run("sox -n -r 8000 -c 1 -e floating-point -b 32 -t wav '" + input +
                            "' synth 1.5 sine 440"),
              0);
    ControlHost host;
    EXPECT_FALSE(host->ExtendedReading());
    host.SetInput(input);
    host.SetOutput(dir.Path("out.wav"));
    LONG ms = -1;
    SetResult(ResultCode::WriteError);
    host->get_Duration(&ms);
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(host.LastError(), Text(ResultCode::WriteError));
    WAVEFORMATEX format{};
    EXPECT_FALSE(host->GetInputFormat(&format));
    EXPECT_EQ(host->ConvertToWav(8000, 1, 16), 0);
    EXPECT_EQ(host.LastError(), Text(ResultCode::NoDecoder));

    host->SetExtendedReading(true);
    host->get_Duration(&ms);
    EXPECT_EQ(ms, 1500);
    ASSERT_TRUE(host->GetInputFormat(&format));
    EXPECT_EQ(format.wBitsPerSample, 32);
    ASSERT_EQ(host->ConvertToWav(8000, 1, 16), 1);
    ASSERT_TRUE(host.PumpUntilCount(kEnd, 1));
    EXPECT_EQ(fixtures::ReadWav(dir.Path("out.wav")).Frames(), 12000u);
}

// The outputs of the extended mode are not the automation interface's: a
// control left strict refuses them before it creates anything (the float
// input above shows the reading setting alone; here the input is plain).
TEST_F(CVarnelleTest, ExtendedOutputsAreRefusedUntilTheHostSetsTheMode) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const std::string input = MakeWav("in.wav", 8000, 1, 0.5);
    const std::string output = dir.Path("out.flac");
    ControlHost host;
    host.SetInput(input);
    host.SetOutput(output);
    EXPECT_EQ(host->Convert(FormatId::Flac, fixtures::EveryEncoderTakes()), 0);
    EXPECT_EQ(host.LastError(), Text(ResultCode::ConversionNotPossible));
    EXPECT_FALSE(std::filesystem::exists(output));

    host->SetExtendedReading(true);
    ASSERT_EQ(host->Convert(FormatId::Flac, fixtures::EveryEncoderTakes()), 1)
        << host.LastError();
    ASSERT_TRUE(host.PumpUntilCount(kEnd, 1));
    EXPECT_EQ(fixtures::Run("flac -s -t '" + output + "'"), 0);
}

TEST_F(CVarnelleTest, ConversionsRaiseBeginRisingProgressAndEnd) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const std::string input = MakeWav("in.wav", 44100, 2, 1.0);
    const struct {
        std::string output;
        std::function<VARIANT_BOOL(CVarnelle&)> start;
    } cases[] = {
        {"out.wav", kStarts[0].second}, {"out.ogg", kStarts[1].second},
        {"out.mp3", kStarts[2].second}, {"out.aac", kStarts[4].second},
        {"out.m4a", kStarts[5].second},
    };
    for (const auto& c : cases) {
        ControlHost host;
        host.SetInput(input);
        host.SetOutput(dir.Path(c.output));
        SetResult(ResultCode::InvalidHeader);
        ASSERT_EQ(c.start(*host.control), 1) << c.output;
        // The begin event comes inside the call; the rest needs the pump.
        EXPECT_EQ(host.sink.Ids(), std::vector<DISPID>{kBegin});
        EXPECT_EQ(host.LastError(), Text(ResultCode::Success));
        ASSERT_TRUE(host.PumpUntilCount(kEnd, 1)) << c.output;

        EXPECT_EQ(host.Milestones(), (std::vector<DISPID>{kBegin, kEnd}));
        EXPECT_EQ(host.sink.Ids().back(), kEnd);
        const auto progress = host.sink.Arguments(kProgress);
        ASSERT_FALSE(progress.empty());
        for (size_t i = 1; i < progress.size(); ++i)
            EXPECT_LT(progress[i - 1], progress[i]) << c.output;
        EXPECT_EQ(progress.back(), 100);

        // The method's parameters reached the encoder: 22050 Hz mono.
        const fixtures::Audio decoded = fixtures::DecodeWithFfmpeg(dir.Path(c.output));
        EXPECT_EQ(decoded.rate, 22050) << c.output;
        EXPECT_EQ(decoded.channels, 1) << c.output;
        // MP3 adds its coder delay.
        EXPECT_NEAR(static_cast<double>(decoded.Frames()) / 22050, 1.0, 0.1) << c.output;
    }
}

TEST_F(CVarnelleTest, AStartWhileBusyReturnsOneWithCodeZeroAndStartsNothing) {
    ControlHost host;
    host.SetInput(MakeWav("in.wav", 8000, 1, 1.0));
    host.SetOutput(dir.Path("out.mp3"));
    ASSERT_EQ(host->ConvertToMp3(8000, 1, 32, 1), 1);
    // Until this thread pumps, the worker waits in its first report: busy.
    host.SetOutput(dir.Path("second.mp3"));
    for (const auto& [name, start] : kStarts) {
        SetResult(ResultCode::InvalidHeader);
        EXPECT_EQ(start(*host.control), 1) << name;
        EXPECT_EQ(host.LastError(), Text(ResultCode::Success)) << name;
    }
    ASSERT_TRUE(host.PumpUntilCount(kEnd, 1));
    ASSERT_TRUE(fixtures::PumpUntilNoWorkers());
    EXPECT_EQ(host.Milestones(), (std::vector<DISPID>{kBegin, kEnd}));
    EXPECT_FALSE(Exists(dir.Path("second.mp3")));
}

TEST_F(CVarnelleTest, AStartInsideTheEndEventFindsTheObjectBusy) {
    const std::string input = MakeWav("in.wav", 8000, 1, 0.3);
    for (const DISPID endEvent : {kEnd, kPlayEnd}) {
        UseCapture(WaveCapture::Pace::Instant);
        ControlHost host;
        host.SetInput(input);
        host.SetOutput(dir.Path("out.wav"));
        std::vector<VARIANT_BOOL> inside;
        host.sink.onEvent = [&](const fixtures::ReceivedEvent& e) {
            if (e.id != endEvent)
                return;
            inside.push_back(host->ConvertToWav(8000, 1, 16));
            inside.push_back(host->PlayStart());
            EXPECT_EQ(host.LastError(), Text(ResultCode::Success));
        };
        ASSERT_EQ(endEvent == kEnd ? host->ConvertToWav(8000, 1, 8) : host->PlayStart(), 1);
        ASSERT_TRUE(host.PumpUntilCount(endEvent, 1));
        ASSERT_TRUE(fixtures::PumpUntilNoWorkers());
        EXPECT_EQ(inside, (std::vector<VARIANT_BOOL>{1, 1}));
        EXPECT_EQ(host.Milestones().size(), 2u); // one begin, one end
    }
}

TEST_F(CVarnelleTest, CancelConversionRaisesNoEndAndLeavesAFinishedPartialFile) {
    const std::string input = MakeWav("in.wav", 8000, 1, 10.0);
    ControlHost host;
    host.SetInput(input);
    host.SetOutput(dir.Path("out.wav"));
    ASSERT_EQ(host->ConvertToWav(8000, 1, 16), 1);
    host->CancelConversion();
    // Still busy until the worker's done message has been handled.
    EXPECT_EQ(host->ConvertToWav(8000, 1, 16), 1);
    EXPECT_EQ(host.Milestones(), std::vector<DISPID>{kBegin});
    ASSERT_TRUE(fixtures::PumpUntilNoWorkers());
    EXPECT_EQ(host.Milestones(), std::vector<DISPID>{kBegin});
    ExpectConsistentWav(dir.Path("out.wav"));
    EXPECT_LT(fixtures::ReadWav(dir.Path("out.wav")).Frames(), 80000u);

    // Idle again: the next start runs to its end event.
    ASSERT_EQ(host->ConvertToWav(8000, 1, 16), 1);
    ASSERT_TRUE(host.PumpUntilCount(kEnd, 1));
    EXPECT_EQ(fixtures::ReadWav(dir.Path("out.wav")).Frames(), 80000u);
}

TEST_F(CVarnelleTest, CallsInsideTheBeginEventActOnTheJobAboutToStart) {
    const std::string input = MakeWav("in.wav", 8000, 1, 10.0);
    ControlHost host;
    host.SetInput(input);
    host.SetOutput(dir.Path("out.wav"));
    VARIANT_BOOL nested = 0;
    host.sink.onEvent = [&](const fixtures::ReceivedEvent& e) {
        if (e.id != kBegin || host.Count(kBegin) > 1)
            return;
        host.SetOutput(dir.Path("nested.wav"));
        nested = host->ConvertToWav(8000, 1, 16); // a second job would be one too many
        host->CancelConversion();
    };
    ASSERT_EQ(host->ConvertToWav(8000, 1, 16), 1);
    EXPECT_EQ(nested, 1);
    ASSERT_TRUE(fixtures::PumpUntilNoWorkers());
    EXPECT_EQ(host.Milestones(), std::vector<DISPID>{kBegin});
    EXPECT_FALSE(Exists(dir.Path("nested.wav")));
    // The cancel reached the worker although it came before the worker existed.
    ExpectConsistentWav(dir.Path("out.wav"));
    EXPECT_LT(fixtures::ReadWav(dir.Path("out.wav")).Frames(), 80000u);
}

// No MPEG audio stream has a rate below 8 kHz (LAME's resampler aborts the
// process far below it): refused with code 14 before the output exists.
TEST_F(CVarnelleTest, Mp3BelowEightKilohertzIsRefusedBeforeAnyFile) {
    for (int rate : {1, 400, 999, 7999}) {
        for (short channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
            const std::string output = dir.Path("low.mp3");
            ControlHost host;
            host.SetInput(MakeWav("low.wav", rate, channels, 3.0));
            host.SetOutput(output);
            EXPECT_EQ(host->ConvertToMp3(rate, channels, 32, 0), 0);
            EXPECT_EQ(host.LastError(), Text(ResultCode::ConversionNotPossible));
            EXPECT_FALSE(std::filesystem::exists(output));
            EXPECT_TRUE(host.sink.events.empty());
        }
    }
}

TEST_F(CVarnelleTest, RefusedChannelCountsLeaveAnExistingOutputUntouched) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const std::string sixChannels = dir.Path("six.wav");
    fixtures::WriteWav(sixChannels, fixtures::Sine(8000, 6, 440, 0.2));
    std::vector<std::string> inputs = {sixChannels};
    const bool haveFfmpeg = fixtures::UseTools({"ffmpeg"});
    if (haveFfmpeg) {
        const std::string ogg = dir.Path("surround.ogg");
        ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5 "
                                "-ac 6 -c:a libvorbis '" +
                                ogg + "'"),
                  0);
        inputs.push_back(ogg);
    }
    const std::string output = dir.Path("keep.wav");
    const std::string content = "an earlier result the user wants to keep";
    for (const auto& input : inputs) {
        std::ofstream(output, std::ios::binary) << content;
        ControlHost host;
        host.SetInput(input);
        host.SetOutput(output);
        EXPECT_EQ(host->ConvertToWav(8000, 2, 16), 0) << input;
        EXPECT_EQ(host.LastError(), "Invalid number of channels for input file.\n"
                                    "The control supports mono and stereo files only.");
        EXPECT_EQ(host->PlayStart(), 0);
        EXPECT_EQ(host.LastError(), Text(ResultCode::InputChannels));
        EXPECT_TRUE(host.sink.events.empty());
        EXPECT_EQ(ReadFile(output), content) << input;
    }
    if (!haveFfmpeg)
        GTEST_SKIP() << "ffmpeg missing: six-channel Vorbis was not tried";
}

// A channel count no format writes gets the same words from every method,
// before any encoder looks at its other settings, and creates nothing.
TEST_F(CVarnelleTest, ChannelCountsNoFormatWritesGetTheChannelText) {
    const std::string input = MakeWav("in.wav", 22050, 1, 0.2);
    const std::vector<std::pair<std::string, std::function<VARIANT_BOOL(CVarnelle&, short)>>>
        starts = {
            {"ConvertToWav", [](CVarnelle& c, short n) { return c.ConvertToWav(22050, n, 16); }},
            {"ConvertToOgg", [](CVarnelle& c, short n) { return c.ConvertToOgg(22050, n, 50); }},
            {"ConvertToMp3", [](CVarnelle& c, short n) { return c.ConvertToMp3(22050, n, 64, 0); }},
            {"ConvertToWma", [](CVarnelle& c, short n) { return c.ConvertToWma(22050, n, 32, 0); }},
            {"ConvertToAac", [](CVarnelle& c, short n) { return c.ConvertToAac(22050, n, 100); }},
            {"ConvertToMp4", [](CVarnelle& c, short n) { return c.ConvertToMp4(22050, n, 100); }},
            {"ConvertToMmf", [](CVarnelle& c, short n) { return c.ConvertToMmf(8000, n, 1); }},
        };
    for (const auto& [method, start] : starts) {
        for (short channels : {0, 3, -1}) {
            SCOPED_TRACE(method + " with " + std::to_string(channels) + " channels");
            const std::string output = dir.Path("out.bin");
            ControlHost host;
            host.SetInput(input);
            host.SetOutput(output);
            EXPECT_EQ(start(*host.control, channels), 0);
            EXPECT_EQ(host.LastError(), Text(ResultCode::OutputChannels));
            EXPECT_FALSE(std::filesystem::exists(output));
            EXPECT_TRUE(host.sink.events.empty());
        }
    }
}

// An output that names the input, however spelled or linked, would be
// truncated by the encoder before a sample is read: refused with code 12,
// nothing raised, the input byte for byte as it was.
TEST_F(CVarnelleTest, AnOutputThatIsTheInputIsRefused) {
    const std::string input = MakeWav("song.wav", 8000, 1, 0.5);
    const std::string original = ReadFile(input);
    std::filesystem::create_directory(dir.Path("sub"));
    std::filesystem::create_hard_link(input, dir.Path("hardlink.wav"));
    std::vector<std::string> spellings = {
        input,
        dir.Path("./song.wav"),
        dir.Path("sub/../song.wav"),
        dir.Path("hardlink.wav"),
    };
#ifndef _WIN32
    // Wine has no symbolic links to make.
    std::filesystem::create_symlink(input, dir.Path("symlink.wav"));
    spellings.push_back(dir.Path("symlink.wav"));
#endif
    for (const std::string& output : spellings) {
        for (size_t start = 0; start < 3; ++start) { // WAV, Ogg, MP3
            SCOPED_TRACE(output + " by " + kStarts[start].first);
            ControlHost host;
            host.SetInput(input);
            host.SetOutput(output);
            EXPECT_EQ(kStarts[start].second(*host.control), 0);
            EXPECT_EQ(host.LastError(), "Output file was not properly set.");
            EXPECT_TRUE(host.sink.events.empty());
            EXPECT_EQ(ReadFile(input), original);
        }
    }
    // Through the link as input, onto the file itself.
    ControlHost host;
    host.SetInput(dir.Path("symlink.wav"));
    host.SetOutput(input);
    EXPECT_EQ(host->ConvertToWav(8000, 1, 16), 0);
    EXPECT_EQ(ReadFile(input), original);
}

// A stop the host asks for while the input is being opened (on the host's
// thread, where PlayStop cannot come) starts nothing and creates no output;
// unasked, the same conversion runs.
TEST_F(CVarnelleTest, AStopAskedWhileOpeningStartsNothing) {
    const std::string input = MakeWav("song.wav", 8000, 1, 0.5);
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "not stopped");
        const std::string output = dir.Path(stop ? "stopped.wav" : "converted.wav");
        ControlHost host;
        host.control->SetExtendedReading(true);
        host.control->StopOpeningWhen([stop] { return stop; });
        host.SetInput(input);
        host.SetOutput(output);
        WAVEFORMATEX format{};
        EXPECT_EQ(host.control->GetInputFormat(&format), !stop);
        EXPECT_EQ(host->ConvertToWav(8000, 1, 16) != 0, !stop);
        if (!stop) {
            EXPECT_TRUE(fixtures::PumpUntilNoWorkers());
        }
        EXPECT_EQ(Exists(output), !stop);
    }
}

// Names are bytes: one that is not UTF-8 reaches the file system unchanged,
// so the job reads and writes the files named, and never the one a '?' in
// place of each odd byte would name.
TEST_F(CVarnelleTest, NamesThatAreNotUtf8ReachTheirOwnFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "names are UTF-16 on Windows: bytes that are not UTF-8 have no file name there";
#else
    const std::string input = MakeWav("in\xe9.wav", 8000, 1, 0.2);
    const std::string bystander = dir.Path("keep??.wav");
    std::ofstream(bystander, std::ios::binary) << "not to be overwritten";
    const std::string output = dir.Path("keep\xff\xfe.wav");
    ControlHost host;
    host.SetInput(input);
    host.SetOutput(output);
    OwnedBstr readBack;
    host->get_OutputFile(readBack.Receive());
    EXPECT_EQ(readBack.Narrow(), output);
    ASSERT_EQ(host->ConvertToWav(8000, 1, 16), 1) << host.LastError();
    ASSERT_TRUE(host.PumpUntilCount(kEnd, 1));
    EXPECT_EQ(ReadFile(output), ReadFile(input));
    EXPECT_EQ(ReadFile(bystander), "not to be overwritten");
#endif
}

TEST_F(CVarnelleTest, AWriteFailureIsTheLastResultWhenTheEndEventIsRaised) {
    ControlHost host;
    host.SetInput(MakeWav("in.wav", 8000, 1, 1.0));
    host.SetOutput("/dev/full");
    std::string duringEnd;
    Status statusDuringEnd;
    host.sink.onEvent = [&](const fixtures::ReceivedEvent& e) {
        if (e.id == kEnd) {
            duringEnd = host.LastError();
            statusDuringEnd = host->LastJobStatus();
        }
    };
    ASSERT_EQ(host->ConvertToWav(8000, 1, 16), 1);
    EXPECT_EQ(host.LastError(), Text(ResultCode::Success));
    ASSERT_TRUE(host.PumpUntilCount(kEnd, 1));
    EXPECT_EQ(duringEnd, "Write error.");
    EXPECT_EQ(statusDuringEnd.detail, "/dev/full: No space left on device");
    EXPECT_EQ(statusDuringEnd.systemError, ENOSPC);

    // A good run afterwards reports nothing of the kind.
    host.SetOutput(dir.Path("out.wav"));
    ASSERT_EQ(host->ConvertToWav(8000, 1, 16), 1);
    ASSERT_TRUE(host.PumpUntilCount(kEnd, 2));
    EXPECT_EQ(duringEnd, Text(ResultCode::Success));
}

// An MMF conversion the library refuses at its end (an input without
// samples) shows its box, on the host's thread, and ends with code 21, like
// a write error.
TEST_F(CVarnelleTest, AnMmfConversionThatWritesNothingEndsWithCode21) {
    std::vector<std::string> boxes;
    const std::thread::id hostThread = std::this_thread::get_id();
    platform::SetMessageBoxHandler(
        [&](const std::string& caption, const std::string& text, uint32_t) {
            EXPECT_EQ(std::this_thread::get_id(), hostThread);
            boxes.push_back(caption + ": " + text);
            return platform::IDOK;
        });
    ControlHost host;
    EXPECT_EQ(host->CanEncodeMmf(), 1);
    fixtures::WriteSilentWav(dir.Path("empty.wav"), 8000, 1, 1);
    host.SetInput(dir.Path("empty.wav"));
    host.SetOutput(dir.Path("out.mmf"));
    std::string duringEnd;
    host.sink.onEvent = [&](const fixtures::ReceivedEvent& e) {
        if (e.id == kEnd)
            duringEnd = host.LastError();
    };
    ASSERT_EQ(host->ConvertToMmf(8000, 1, 1), 1);
    ASSERT_TRUE(host.PumpUntilCount(kEnd, 1));
    platform::SetMessageBoxHandler({});
    EXPECT_EQ(duringEnd, "Undetermined error.");
    EXPECT_EQ(boxes,
              std::vector<std::string>{"MMF Encoding Error: Inadequate SMAF file playtime.\r\n"});

    host.SetInput(MakeWav("in8k.wav", 8000, 1, 0.5));
    ASSERT_EQ(host->ConvertToMmf(8000, 1, 1), 1);
    ASSERT_TRUE(host.PumpUntilCount(kEnd, 2));
    EXPECT_EQ(duringEnd, Text(ResultCode::Success));
    EXPECT_GT(std::filesystem::file_size(dir.Path("out.mmf")), 2000u);
}

// The window's side of a done message: a failed run's code, or code 14 for a
// graph that never ran, is the last result when the end event comes; a run
// that went well leaves the start's 0.
TEST_F(CVarnelleTest, TheDoneMessageDecidesTheLastResultBeforeTheEndEvent) {
    const struct {
        ResultCode failure;
        bool ran;
        ResultCode expected;
    } cases[] = {
        {ResultCode::Success, true, ResultCode::Success},
        {ResultCode::WriteError, true, ResultCode::WriteError},
        {ResultCode::ConversionNotPossible, true, ResultCode::ConversionNotPossible},
        {ResultCode::Success, false, ResultCode::ConversionNotPossible},
    };
    for (const auto& c : cases) {
        SetResult(ResultCode::Success);
        ControlHost host;
        host->OnJobFinished(c.failure, c.ran);
        EXPECT_EQ(host.LastError(), Text(c.expected)) << Text(c.failure) << " ran " << c.ran;
    }
}

// Playbacks report positions between the passes of the run, about once per
// device buffer (4096 frames, 93 ms at 44.1 kHz); the capture device plays
// each buffer the moment it is written.
TEST_F(CVarnelleTest, PlaybackRaisesBeginRisingPositionsAndEnd) {
    auto capture = UseCapture(WaveCapture::Pace::Instant);
    ControlHost host;
    host.SetInput(MakeWav("in.wav", 44100, 2, 1.0));
    ASSERT_EQ(host->PlayStart(), 1);
    EXPECT_EQ(host.sink.Ids(), std::vector<DISPID>{kPlayBegin});
    ASSERT_TRUE(host.PumpUntilCount(kPlayEnd, 1));
    EXPECT_EQ(host.Milestones(), (std::vector<DISPID>{kPlayBegin, kPlayEnd}));
    const auto positions = host.sink.Arguments(kPosition);
    ASSERT_GE(positions.size(), 3u);
    EXPECT_GE(positions.front(), 49);
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_GE(positions[i] - positions[i - 1], 50);
    EXPECT_LE(positions.back(), 1000);
    EXPECT_EQ(capture->Bytes().size(), 44100u * 4);
    EXPECT_EQ(host->GetPlayPosition(), 0); // no player once the job ended
}

uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}

// An hour of 8 kHz mono, written as it goes: each sample is a hash of its
// frame number, so a frame out of place shows.
std::string WriteHour(const std::string& path) {
    constexpr uint32_t kRate = 8000;
    constexpr uint32_t kFrames = kRate * 3600;
    std::ofstream out(path, std::ios::binary);
    auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>(value >> (8 * i)));
    };
    out.write("RIFF", 4);
    put(36 + kFrames * 2, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(kRate, 4);
    put(kRate * 2, 4);
    put(2, 2);
    put(16, 2);
    out.write("data", 4);
    put(kFrames * 2, 4);
    std::vector<int16_t> block(1 << 16);
    for (uint32_t first = 0; first < kFrames; first += static_cast<uint32_t>(block.size())) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<int16_t>(Mix(first + static_cast<uint32_t>(i)));
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 2));
    }
    return path;
}

// Descriptors of this process open on `path`.
size_t OpenDescriptors(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target = fs::canonical(path);
    size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code gone; // the iterator's own descriptor closes under it
        if (fs::read_symlink(entry.path(), gone) == target)
            ++count;
    }
    return count;
}

// Playback keeps a bounded history (two minutes): a position near the end
// is reached by decoding ahead, the start again by decoding afresh, the
// middle by decoding ahead once more, and the start by decoding afresh a
// second time. After each move the device gets exactly what a conversion of
// a selection starting there writes: an hour of WAV, and three minutes of
// MP3, whose decoder must start over the same. Each decoder made afresh
// replaces the one before: the input is open once, however often the job
// went back.
TEST_F(CVarnelleTest, FarSeeksPlayWhatAConversionOfTheSelectionWrites) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const std::string mp3 = dir.Path("three.mp3");
    ASSERT_EQ(fixtures::Run("sox -n -r 8000 -c 1 '" + dir.Path("three.wav") +
                            "' synth 180 sine 100-3000 gain -6 && lame --quiet -b 32 '" +
                            dir.Path("three.wav") + "' '" + mp3 + "'"),
              0);
    constexpr size_t kSeeks = 4;
    const struct {
        std::string input;
        LONG seeks[kSeeks];
    } cases[] = {
        {WriteHour(dir.Path("hour.wav")), {3597000, 0, 1800000, 0}},
        {mp3, {176000, 0, 130000, 0}},
    };
    constexpr size_t kSecondBytes = 8000 * 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const LONG* seeks = c.seeks;
        std::vector<std::string> converted;
        for (size_t k = 0; k < kSeeks; ++k) {
            ControlHost host;
            host.SetInput(c.input);
            host.SetOutput(dir.Path("part.wav"));
            host->put_SelectionBegin(seeks[k]);
            host->put_SelectionEnd(seeks[k] + 2000);
            ASSERT_EQ(host->ConvertToWav(8000, 1, 16), 1);
            ASSERT_TRUE(host.PumpUntilCount(kEnd, 1, 60000));
            converted.push_back(ReadFile(dir.Path("part.wav")).substr(44));
            ASSERT_EQ(converted.back().size(), 2 * kSecondBytes);
        }

        auto capture = UseCapture(WaveCapture::Pace::Instant);
        ControlHost host;
        host.SetInput(c.input);
        size_t seeksDone = 1;
        size_t openAtTheEnd = 0;
        // Between passes, once a second has played since the last move, the
        // next one; then stop.
        host.sink.onEvent = [&](const fixtures::ReceivedEvent& e) {
            if (e.id != kPosition || seeksDone > kSeeks)
                return;
            const auto resets = capture->ResetOffsets();
            if (resets.size() < seeksDone || capture->Bytes().size() < resets.back() + kSecondBytes)
                return;
            if (seeksDone < kSeeks) {
                host->SetPlayPosition(seeks[seeksDone]);
            } else {
                openAtTheEnd = OpenDescriptors(c.input); // the worker still plays
                host->PlayStop();
            }
            ++seeksDone;
        };
        ASSERT_EQ(host->PlayStart(), 1);
        host->SetPlayPosition(seeks[0]);
        ASSERT_TRUE(fixtures::PumpUntilNoWorkers(120000));
        ASSERT_GT(seeksDone, kSeeks);
        EXPECT_EQ(openAtTheEnd, 1u);
        EXPECT_EQ(OpenDescriptors(c.input), 0u);

        const std::vector<uint8_t> played = capture->Bytes();
        const std::vector<size_t> resets = capture->ResetOffsets();
        ASSERT_GE(resets.size(), kSeeks);
        for (size_t k = 0; k < kSeeks; ++k) {
            SCOPED_TRACE(seeks[k]);
            const size_t from = resets[k];
            const size_t to = k + 1 < resets.size() ? resets[k + 1] : played.size();
            ASSERT_GE(to - from, kSecondBytes);
            const size_t compared = std::min(to - from, converted[k].size());
            EXPECT_EQ(std::memcmp(played.data() + from, converted[k].data(), compared), 0);
        }
        EXPECT_EQ(host.Milestones(), std::vector<DISPID>{kPlayBegin});
        const auto positions = host.sink.Arguments(kPosition);
        ASSERT_FALSE(positions.empty());
        EXPECT_GE(positions.back(), seeks[3] + 1000);
        EXPECT_LT(positions.back(), seeks[2]);
    }
}

TEST_F(CVarnelleTest, ALoopRestartsFromTheFileItStartedWithUntilPlayStop) {
    UseCapture(WaveCapture::Pace::Instant);
    ControlHost host;
    const std::string input = MakeWav("in.wav", 8000, 1, 0.3);
    host.SetInput(input);
    host->put_PlayLoop(-1);
    ASSERT_EQ(host->PlayStart(), 1);
    host.SetInput(dir.Path("missing.wav")); // the loop keeps its own file
    ASSERT_TRUE(host.PumpUntilCount(kPlayEnd, 3));
    // Returned from the third end's handling, which began the fourth pass.
    host->PlayStop();
    ASSERT_TRUE(fixtures::PumpUntilNoWorkers());
    EXPECT_EQ(host.Milestones(), (std::vector<DISPID>{kPlayBegin, kPlayEnd, kPlayBegin, kPlayEnd,
                                                      kPlayBegin, kPlayEnd, kPlayBegin}));
    EXPECT_EQ(host.LastError(), Text(ResultCode::Success));
}

TEST_F(CVarnelleTest, PlayLoopTurnedOffDuringAPassEndsAfterThatPass) {
    UseCapture(WaveCapture::Pace::Instant);
    ControlHost host;
    host.SetInput(MakeWav("in.wav", 8000, 1, 0.3));
    host->put_PlayLoop(1);
    host.sink.onEvent = [&](const fixtures::ReceivedEvent& e) {
        if (e.id == kPlayBegin && host.Count(kPlayBegin) == 2)
            host->put_PlayLoop(0);
    };
    ASSERT_EQ(host->PlayStart(), 1);
    ASSERT_TRUE(fixtures::PumpUntilNoWorkers());
    EXPECT_EQ(host.Milestones(), (std::vector<DISPID>{kPlayBegin, kPlayEnd, kPlayBegin, kPlayEnd}));
}

TEST_F(CVarnelleTest, AFailedLoopRestartEndsTheLoopWithItsCause) {
#ifdef _WIN32
    GTEST_SKIP() << "removes the input while a pass still has it open, which Windows refuses";
#else
    UseCapture(WaveCapture::Pace::Instant);
    ControlHost host;
    const std::string input = MakeWav("in.wav", 8000, 1, 0.3);
    host.SetInput(input);
    host->put_PlayLoop(1);
    host.sink.onEvent = [&](const fixtures::ReceivedEvent& e) {
        if (e.id == kPlayBegin) // the running pass keeps its open file
            std::filesystem::remove(input);
    };
    ASSERT_EQ(host->PlayStart(), 1);
    ASSERT_TRUE(fixtures::PumpUntilNoWorkers());
    EXPECT_EQ(host.Milestones(), (std::vector<DISPID>{kPlayBegin, kPlayEnd}));
    EXPECT_EQ(host.LastError(), Text(ResultCode::CannotAccessInput));
    EXPECT_EQ(host->GetPlayPosition(), 0);
#endif
}

TEST_F(CVarnelleTest, PlayStopInsideAPositionEventEndsWithoutAnEndEvent) {
    auto capture = UseCapture(WaveCapture::Pace::Instant);
    ControlHost host;
    host.SetInput(MakeWav("in.wav", 44100, 1, 10.0));
    host.sink.onEvent = [&](const fixtures::ReceivedEvent& e) {
        if (e.id == kPosition && host.Count(kPosition) == 1)
            host->PlayStop();
    };
    ASSERT_EQ(host->PlayStart(), 1);
    ASSERT_TRUE(fixtures::PumpUntilNoWorkers());
    EXPECT_EQ(host.Milestones(), std::vector<DISPID>{kPlayBegin});
    EXPECT_EQ(host.Count(kPosition), 1u); // the stop acts at the next pass
    EXPECT_LT(capture->Bytes().size(), 44100u * 2);
}

TEST_F(CVarnelleTest, SeekingBackRaisesASmallerPosition) {
    UseCapture(WaveCapture::Pace::Instant);
    ControlHost host;
    host.SetInput(MakeWav("in.wav", 44100, 1, 5.0));
    bool sought = false;
    host.sink.onEvent = [&](const fixtures::ReceivedEvent& e) {
        if (e.id == kPosition && e.argument >= 600 && !sought) {
            sought = true;
            host->SetPlayPosition(100);
        }
    };
    ASSERT_EQ(host->PlayStart(), 1);
    ASSERT_TRUE(host.PumpUntilCount(kPlayEnd, 1));
    const auto positions = host.sink.Arguments(kPosition);
    const auto seek =
        std::find_if(positions.begin(), positions.end(), [](LONG ms) { return ms >= 600; });
    ASSERT_NE(seek, positions.end());
    ASSERT_NE(seek + 1, positions.end());
    EXPECT_GE(seek[1], 100);
    EXPECT_LE(seek[1], seek[0] - 50);
}

TEST_F(CVarnelleTest, APlayPositionBelowTheSelectionBeginIsIgnored) {
    // Manual pace: nothing plays, so the device's elapsed time stays 0.
    auto capture = UseCapture(WaveCapture::Pace::Manual);
    ControlHost host;
    host.SetInput(MakeWav("in.wav", 8000, 1, 3.0));
    host->put_SelectionBegin(1000);
    host->SetPlayPosition(500);
    ASSERT_EQ(host->PlayStart(), 1);
    EXPECT_EQ(host->GetPlayPosition(), 1000);
    ASSERT_TRUE(host.PumpUntilCount(kPosition, 1));
    EXPECT_EQ(host.sink.Arguments(kPosition).front(), 1000); // reported at once

    host->SetPlayPosition(1500);
    EXPECT_EQ(host->GetPlayPosition(), 1500);
    host->SetPlayPosition(999);
    EXPECT_EQ(host->GetPlayPosition(), 1500);
    host->PlayStop();
    ASSERT_TRUE(fixtures::PumpUntilNoWorkers());
    EXPECT_EQ(host.Count(kPlayEnd), 0u);
}

TEST_F(CVarnelleTest, TwoObjectsOnOneThreadEachHearOnlyTheirOwnJob) {
    UseCapture(WaveCapture::Pace::Instant);
    const std::string input = MakeWav("in.wav", 8000, 1, 2.0);
    ControlHost converting, playing, cancelled;
    for (ControlHost* host : {&converting, &playing, &cancelled}) {
        host->SetInput(input);
        host->SetOutput(dir.Path(host == &converting ? "a.wav" : "c.wav"));
    }
    ASSERT_EQ(converting->ConvertToWav(8000, 1, 16), 1);
    ASSERT_EQ(playing->PlayStart(), 1);
    ASSERT_EQ(cancelled->ConvertToWav(8000, 1, 16), 1);
    cancelled->CancelConversion();
    ASSERT_TRUE(fixtures::PumpUntilNoWorkers());

    for (DISPID id : converting.sink.Ids())
        EXPECT_TRUE(id == kBegin || id == kProgress || id == kEnd) << id;
    for (DISPID id : playing.sink.Ids())
        EXPECT_TRUE(id == kPlayBegin || id == kPosition || id == kPlayEnd) << id;
    EXPECT_EQ(converting.Milestones(), (std::vector<DISPID>{kBegin, kEnd}));
    EXPECT_EQ(playing.Milestones(), (std::vector<DISPID>{kPlayBegin, kPlayEnd}));
    EXPECT_EQ(cancelled.Milestones(), std::vector<DISPID>{kBegin});
    EXPECT_EQ(converting.sink.Arguments(kProgress).back(), 100);
    EXPECT_EQ(fixtures::ReadWav(dir.Path("a.wav")).Frames(), 16000u);
}

// The last result is one for the whole process; each object keeps the
// result of its own last job, whatever the others did since.
TEST_F(CVarnelleTest, EachObjectKeepsItsOwnJobsResult) {
    const std::string input = MakeWav("in.wav", 8000, 1, 2.0);
    ControlHost good, failing, refused;
    good.SetInput(input);
    good.SetOutput(dir.Path("a.wav"));
    failing.SetInput(input);
    failing.SetOutput("/dev/full");
    refused.SetInput(dir.Path("missing.wav"));
    refused.SetOutput(dir.Path("b.wav"));
    ASSERT_EQ(good->ConvertToWav(8000, 1, 16), 1);
    ASSERT_EQ(failing->ConvertToWav(8000, 1, 16), 1);
    ASSERT_EQ(refused->ConvertToWav(8000, 1, 16), 0);
    ASSERT_TRUE(fixtures::PumpUntilNoWorkers());
    EXPECT_EQ(good->LastJobResult(), ResultCode::Success);
    EXPECT_EQ(failing->LastJobResult(), ResultCode::WriteError);
    EXPECT_EQ(refused->LastJobResult(), ResultCode::CannotAccessInput);
    EXPECT_EQ(refused->LastJobStatus().detail,
              dir.Path("missing.wav") + ": No such file or directory");
}

int inputStreams = 0; // streams read from, made since the count was reset

FILE* CountingStreamMaker(int descriptor, const char* mode) {
    inputStreams += mode[0] == 'r';
    return fdopen(descriptor, mode);
}

// What a host asks before a start (the input's format, its duration) and
// the start itself read one opening of the input; a file written meanwhile
// is opened afresh, so the job converts what the file holds now.
TEST_F(CVarnelleTest, TheInputOpensOnceForTheQuestionsAndTheStartWhileItIsUnchanged) {
    inputStreams = 0;
    platform::SetStreamMaker(CountingStreamMaker);
    const std::string input = MakeWav("in.wav", 8000, 1, 1.0);
    const std::string output = dir.Path("out.wav");
    ControlHost host;
    host.SetInput(input);
    host.SetOutput(output);
    WAVEFORMATEX format{};
    LONG ms = 0;
    ASSERT_TRUE(host->GetInputFormat(&format));
    host->get_Duration(&ms);
    EXPECT_EQ(ms, 1000);
    ASSERT_EQ(host->ConvertToWav(8000, 1, 16), 1);
    ASSERT_TRUE(host.PumpUntilCount(kEnd, 1));
    EXPECT_EQ(inputStreams, 1);

    host->get_Duration(&ms);
    MakeWav("in.wav", 8000, 1, 2.0);
    ASSERT_EQ(host->ConvertToWav(8000, 1, 16), 1);
    ASSERT_TRUE(host.PumpUntilCount(kEnd, 2));
    platform::SetStreamMaker(nullptr);
    EXPECT_EQ(inputStreams, 3);
    EXPECT_EQ(fixtures::ReadWav(output).Frames(), 16000u);
}

TEST_F(CVarnelleTest, DestroyingTheObjectLeavesItsJobToFinishAlone) {
    const std::string input = MakeWav("in.wav", 8000, 2, 3.0);
    {
        ControlHost host;
        host.SetInput(input);
        host.SetOutput(dir.Path("out.wav"));
        ASSERT_EQ(host->ConvertToWav(8000, 2, 16), 1);
        ASSERT_TRUE(host.PumpUntilCount(kProgress, 1));
        host.control.reset();
    }
    {
        UseCapture(WaveCapture::Pace::Instant);
        ControlHost host;
        host.SetInput(MakeWav("long.wav", 44100, 1, 5.0));
        ASSERT_EQ(host->PlayStart(), 1);
        ASSERT_TRUE(host.PumpUntilCount(kPosition, 1));
        host.control.reset();
        EXPECT_EQ(host.Count(kPlayEnd), 0u);
    }
    ASSERT_TRUE(fixtures::PumpUntilNoWorkers());
    // The conversion ran to its end on its own.
    ExpectConsistentWav(dir.Path("out.wav"));
    EXPECT_EQ(fixtures::ReadWav(dir.Path("out.wav")).Frames(), 24000u);
}

} // namespace
