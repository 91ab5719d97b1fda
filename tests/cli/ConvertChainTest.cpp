// `drelvox convert` through the whole chain: rate, channels, volume and
// selection, judged on the files it writes.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <set>

#include "support/AudioFixtures.h"

namespace {

using fixtures::Audio;
using fixtures::TempDir;

int Convert(const std::string& in, const std::string& out, const std::string& options,
            std::string* err = nullptr) {
    return fixtures::Run(fixtures::CliPath() + " convert '" + in + "' '" + out + "' " + options +
                             " 2>&1 >/dev/null",
                         err);
}

struct ToneCase {
    const char* name;
    int inRate, outRate, channels;
    double frequency;
};
void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class ConvertTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ConvertTone, KeepsTheToneCleanAndTheLengthScaled) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const ToneCase& c = GetParam();
    TempDir dir;
    Audio input = fixtures::Sine(c.inRate, c.channels, c.frequency, 2.0);
    input.bits = 24; // so the measurement sees the resampler, not the input's rounding
    fixtures::WriteWav(dir.Path("in.wav"), input);
    ASSERT_EQ(Convert(dir.Path("in.wav"), dir.Path("out.wav"),
                      "--rate " + std::to_string(c.outRate) + " --bits 24 --quiet"),
              0);
    const Audio output = fixtures::ReadWav(dir.Path("out.wav"));
    ASSERT_EQ(output.rate, c.outRate);
    ASSERT_EQ(output.channels, c.channels);

    const double expectedFrames = static_cast<double>(input.Frames()) * c.outRate / c.inRate;
    EXPECT_NEAR(static_cast<double>(output.Frames()), expectedFrames, 1.0);
    // The ratio travels as a float, so the real output rate is a little off
    // outRate; over seconds that drift alone would read as distortion.
    const double ratio = static_cast<float>(static_cast<double>(c.outRate) / c.inRate);
    const double heard = c.frequency * c.outRate / (c.inRate * ratio);
    for (int channel = 0; channel < c.channels; ++channel) {
        std::vector<float> samples = output.Channel(channel);
        const size_t edge = static_cast<size_t>(c.outRate / 10); // filter onset and tail
        ASSERT_GT(samples.size(), 3 * edge);
        std::vector<float> middle(samples.begin() + edge, samples.end() - edge);
        EXPECT_LE(fixtures::ThdPlusNoiseDb(middle, c.outRate, heard), -85.0)
            << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertTone,
                         ::testing::Values(ToneCase{"Up8kTo44k", 8000, 44100, 1, 1000.0},
                                           ToneCase{"Down44kTo22k", 44100, 22050, 2, 5000.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// 16-bit values in and out make the channel and volume rules exact: each
// output value is a rounding of a sum of input values.
struct MixCase {
    const char* name;
    int inChannels;
    std::string options;
    int outChannels;
    std::function<double(double left, double right, int outChannel)> rule; // in 16-bit units
};
void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

class ConvertMix : public ::testing::TestWithParam<MixCase> {};

TEST_P(ConvertMix, EveryFrameFollowsTheRule) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const MixCase& c = GetParam();
    TempDir dir;
    const Audio input = fixtures::Sine(22050, c.inChannels, 440.0, 0.5, 0.7, 250.0);
    fixtures::WriteWav(dir.Path("in.wav"), input);
    ASSERT_EQ(Convert(dir.Path("in.wav"), dir.Path("out.wav"), c.options + " --quiet"), 0);
    const Audio in = fixtures::ReadWav(dir.Path("in.wav"));
    const Audio out = fixtures::ReadWav(dir.Path("out.wav"));
    ASSERT_EQ(out.channels, c.outChannels);
    ASSERT_EQ(out.Frames(), in.Frames());
    int wrong = 0;
    for (size_t i = 0; i < in.Frames() && wrong < 5; ++i) {
        const double left = in.samples[i * in.channels] * 32768.0;
        const double right = in.samples[i * in.channels + in.channels - 1] * 32768.0;
        for (int ch = 0; ch < c.outChannels; ++ch) {
            const double expected = std::floor(c.rule(left, right, ch) + 0.5);
            const double got = out.samples[i * out.channels + ch] * 32768.0;
            if (got != expected) {
                ADD_FAILURE() << "frame " << i << " channel " << ch << ": " << got << " instead of "
                              << expected;
                ++wrong;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConvertMix,
    ::testing::Values(MixCase{"StereoToMonoIsTheMean", 2, "--channels 1", 1,
                              [](double l, double r, int) { return (l + r) / 2; }},
                      MixCase{"MonoToStereoCopies", 1, "--channels 2", 2,
                              [](double l, double, int) { return l; }},
                      MixCase{"HalfVolumeHalves", 2, "--volume 50", 2,
                              [](double l, double r, int ch) { return (ch == 0 ? l : r) / 2; }},
                      MixCase{"VolumeBelowTenIsTen", 1, "--volume 3", 1,
                              [](double l, double, int) {
                                  // Gain and product each round through float.
                                  const double gain = static_cast<float>(10 * 0.01f);
                                  return static_cast<double>(
                                             static_cast<float>(l / 32768.0 * gain)) *
                                         32768.0;
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

// The selection starts on the first decoder chunk that begins at or after
// the begin (a WAV decoder delivers 4096 frames a step here) and ends exactly
// at the end; an end of 0, or not after the begin, means the end of the file.
struct SelectionCase {
    const char* name;
    int beginMs, endMs;
    size_t firstFrame, endFrame; // 0: the whole input's end
};
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class ConvertSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(ConvertSelection, GivesExactlyTheSelectedFrames) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const SelectionCase& c = GetParam();
    TempDir dir;
    Audio input{44100, 2, 16, {}};
    const size_t frames = 5 * 44100;
    for (size_t i = 0; i < frames; ++i) { // every frame different
        input.samples.push_back(static_cast<float>(static_cast<int>(i % 60000) - 30000) / 32768.0f);
        input.samples.push_back(static_cast<float>(30000 - static_cast<int>(i % 50000)) / 32768.0f);
    }
    fixtures::WriteWav(dir.Path("in.wav"), input);
    ASSERT_EQ(Convert(dir.Path("in.wav"), dir.Path("out.wav"),
                      "--begin " + std::to_string(c.beginMs) + " --end " + std::to_string(c.endMs)),
              0);
    const Audio out = fixtures::ReadWav(dir.Path("out.wav"));
    EXPECT_EQ(out.rate, 44100);
    EXPECT_EQ(out.channels, 2);
    const size_t endFrame = c.endFrame ? c.endFrame : frames;
    ASSERT_EQ(out.Frames(), endFrame - c.firstFrame);
    EXPECT_TRUE(std::equal(out.samples.begin(), out.samples.end(),
                           input.samples.begin() + 2 * c.firstFrame));
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertSelection,
                         ::testing::Values(
                             // 1000 ms = frame 44100, 2000 ms = 88200, 3000 ms = 132300.
                             SelectionCase{"OneToThreeSeconds", 1000, 3000, 44100, 132300},
                             SelectionCase{"OpenEnd", 2000, 0, 88200, 0},
                             SelectionCase{"EndBeforeBegin", 3000, 1000, 132300,
                                           0}, // the end falls back: open
                             SelectionCase{"Everything", 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A selection that begins past the input's end converts nothing, and every
// format still ends with a whole file of no sound (libopusenc, drained with
// no sound written, read an unset end and aborted the process).
TEST(ConvertSelectionPastTheEnd, LeavesAWholeEmptyFileInEveryFormat) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffprobe");
    TempDir dir;
    fixtures::WriteWav(dir.Path("in.wav"), fixtures::Sine(44100, 2, 440, 0.5));
    const struct {
        const char* extension;
        const char* codec;
    } cases[] = {{"ogg", "vorbis"}, {"opus", "opus"}, {"flac", "flac"},
                 {"m4a", "aac"},    {"amr", "amr_nb"}, {"wma", "wmav2"}};
    for (const auto& c : cases) {
        const std::string out = dir.Path(std::string("out.") + c.extension);
        ASSERT_EQ(Convert(dir.Path("in.wav"), out, "--quiet --begin 5000"), 0) << c.extension;
        std::string codec;
        EXPECT_EQ(fixtures::Run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" +
                                    out + "' 2>&1",
                                &codec),
                  0)
            << c.extension;
        EXPECT_EQ(codec, std::string(c.codec) + "\n") << c.extension;
    }
}

// Both channels carry the same voice-like signal.
Audio StereoSpeech(int rate, double seconds, double pauseSeconds) {
    const Audio mono = fixtures::VoicedSpeech(rate, seconds, 1.5, pauseSeconds);
    Audio stereo{rate, 2, 16, {}};
    for (float sample : mono.samples)
        stereo.samples.insert(stereo.samples.end(), {sample, sample});
    return stereo;
}

// 44.1 kHz stereo in, AMR-NB out: the chain brings the input to 8000 Hz
// mono, and the result is as close to that as sox's own encoder gets.
TEST(ConvertAmr, AnyInputBecomesEightKilohertzMonoAsCloseAsSoxGets) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("sox", "ffprobe");
    TempDir dir;
    const std::string in = dir.Path("in.wav");
    fixtures::WriteWav(in, StereoSpeech(44100, 4.0, 0.0));
    const std::string amr = dir.Path("out.amr");
    ASSERT_EQ(Convert(in, amr, "--quiet"), 0);
    std::string probe;
    ASSERT_EQ(fixtures::Run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                            "-of default=noprint_wrappers=1 '" +
                                amr + "'",
                            &probe),
              0);
    EXPECT_EQ(probe, "codec_name=amr_nb\nsample_rate=8000\nchannels=1\n");

    // Our own resampling to 8000 Hz mono is the reference both encoders get.
    const std::string reference = dir.Path("reference.wav");
    ASSERT_EQ(Convert(in, reference, "--rate 8000 --channels 1 --quiet"), 0);
    const std::string theirs = dir.Path("sox.amr");
    ASSERT_EQ(fixtures::Run("sox '" + reference + "' -t amr-nb -C 7 '" + theirs + "'"), 0);
    const Audio source = fixtures::ReadWav(reference);
    const Audio ours = fixtures::DecodeAmrWithSox(amr);
    const Audio sox = fixtures::DecodeAmrWithSox(theirs);
    // The command writes extended: silence completes the last, short frame.
    EXPECT_EQ(ours.Frames(), (source.Frames() + 159) / 160 * 160);
    const int lag = fixtures::BestLag(source.samples, ours.samples, 320);
    const int soxLag = fixtures::BestLag(source.samples, sox.samples, 320);
    const double snr = fixtures::SnrDb(source.samples, ours.samples, lag);
    const double soxSnr = fixtures::SnrDb(source.samples, sox.samples, soxLag);
    std::printf("[ 44.1k stereo -> AMR mode 7 ] SNR against our 8 kHz mono %.2f dB (sox -C 7: "
                "%.2f dB)\n",
                snr, soxSnr);
    EXPECT_GE(snr, soxSnr - 1.0);

    std::string info;
    ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " info '" + amr + "' --json", &info), 0);
    const auto payload = std::filesystem::file_size(amr) - 6;
    const auto duration = payload * 10 / 16;
    EXPECT_EQ(info, "{\"duration_ms\": " + std::to_string(duration) +
                        ", \"channels\": 1, \"sample_rate\": 8000, \"bits_per_sample\": 16, "
                        "\"container\": \"amr\", \"codec\": \"amr_nb\", \"bit_rate\": " +
                        std::to_string((payload + 6) * 8000 / duration) +
                        ", \"tags\": {}, \"cover\": null}\n");
}

// --mode and --dtx reach the encoder; --format amr works for any name; a
// full disk is a write error.
TEST(ConvertAmr, OptionsReachTheEncoder) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string in = dir.Path("in.wav");
    fixtures::WriteWav(in, StereoSpeech(16000, 6.0, 1.5));
    const auto sizeOf = [&](const std::string& name, const std::string& options) {
        const std::string out = dir.Path(name);
        EXPECT_EQ(Convert(in, out, options + " --quiet"), 0) << options;
        return std::filesystem::file_size(out);
    };
    // 6 s at 16 kHz: 96000 samples become 48000 at 8 kHz, 300 frames.
    EXPECT_EQ(sizeOf("m7.amr", ""), 6u + 300 * 32);
    EXPECT_EQ(sizeOf("m0.amr", "--mode 0"), 6u + 300 * 13);
    EXPECT_EQ(sizeOf("m4.dat", "--format amr --mode 4"), 6u + 300 * 20);
    EXPECT_LT(sizeOf("dtx.amr", "--dtx"), (6u + 300 * 32) * 3 / 4);

    std::string err;
    EXPECT_EQ(Convert(in, "/dev/full", "--format amr --quiet", &err), 1);
    EXPECT_EQ(err, "Write error.\n/dev/full: No space left on device\n");
}

TEST(ConvertOptions, BadValuesAreUsageErrorsAndBadChannelCountsResultCodes) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    fixtures::WriteWav(dir.Path("in.wav"), fixtures::Sine(8000, 1, 440, 0.2));
    const std::string out = dir.Path("out.wav");
    for (const char* options : {"--rate 0", "--rate 44.1k", "--rate", "--channels 0",
                                "--volume loud", "--begin 1s", "--end 99999999999", "--speed 2"}) {
        std::string err;
        EXPECT_EQ(Convert(dir.Path("in.wav"), out, options, &err), 2) << options;
        EXPECT_FALSE(err.empty()) << options;
    }
    std::string err;
    // Beyond the resampler's reach: the control refuses, as it would any host.
    EXPECT_EQ(Convert(dir.Path("in.wav"), out, "--rate 2000000000", &err), 1);
    EXPECT_EQ(err, "Invalid or unrecognized encoding parameters.\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    err.clear();
    // More than any chain carries; in strict mode, more than stereo.
    for (const char* options : {"--channels 9", "--strict --channels 3"}) {
        err.clear();
        EXPECT_EQ(Convert(dir.Path("in.wav"), out, options, &err), 1) << options;
        EXPECT_EQ(err, "Invalid number of channels for output file.\n"
                       "The control supports mono and stereo files only.\n");
        EXPECT_FALSE(std::filesystem::exists(out)) << "a refused conversion leaves no file";
    }
}

TEST(ConvertOptions, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("script");
    TempDir dir;
    fixtures::WriteWav(dir.Path("in.wav"), fixtures::Sine(44100, 2, 440, 3.0));
    const std::string convert = fixtures::CliPath() + " convert '" + dir.Path("in.wav") + "' '" +
                                dir.Path("out.wav") + "' --rate 22050";
    std::string onTerminal, quiet, piped;
    // script(1) gives the command a terminal and copies what it shows.
    ASSERT_EQ(fixtures::Run("script -qec \"" + convert + "\" /dev/null", &onTerminal), 0);
    ASSERT_EQ(fixtures::Run("script -qec \"" + convert + " --quiet\" /dev/null", &quiet), 0);
    ASSERT_EQ(fixtures::Run(convert + " 2>&1", &piped), 0);
    EXPECT_NE(onTerminal.find("100% "), std::string::npos) << onTerminal;
    for (const char* part : {" elapsed ", "x ", " left"})
        EXPECT_NE(onTerminal.find(part), std::string::npos) << part << ": " << onTerminal;
    EXPECT_EQ(quiet, "");
    EXPECT_EQ(piped, "");
}

// The command reads by default what real files are; --strict reads exactly
// what a host of the control reads, and refuses the rest with the
// control's own texts.
TEST(ConvertReading, StrictRefusesWhatTheControlRefusesAndTheDefaultReadsIt) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string header = "Input file has invalid or unrecognizable header.\n";
    const std::string noDecoder = "Unable to determine decoder for input file.\n";
    const std::string src = dir.Path("src.wav");
    fixtures::WriteWav(src, fixtures::Sine(8000, 1, 440, 0.3));
    // The canonical 44-byte header with cbSize: an 18-byte fmt.
    std::string fmt18 = fixtures::ReadBytes(src);
    fmt18.insert(36, 2, '\0');
    fmt18[16] = 18;
    fmt18[4] = static_cast<char>(fmt18[4] + 2);
    std::ofstream(dir.Path("fmt18.wav"), std::ios::binary) << fmt18;
    // Each input made from src.wav in the directory (the data size of its
    // canonical header is at byte 40).
    const struct {
        const char* name;
        std::string make;
        const std::string& refusal;
    } cases[] = {
        {"fmt18.wav", "true", header},
        {"extensible.wav", "sox src.wav -b 24 extensible.wav", header},
        {"float.wav", "sox src.wav -e floating-point -b 32 float.wav", header},
        {"zero.wav", "cp src.wav zero.wav && printf '\\0\\0\\0\\0' | dd of=zero.wav bs=1 seek=40 "
                     "conv=notrunc status=none",
         header},
        {"streamed.wav", "cp src.wav streamed.wav && printf '\\377\\377\\377\\377' | dd "
                         "of=streamed.wav bs=1 seek=40 conv=notrunc status=none",
         header},
        {"wav.ogg", "cp src.wav wav.ogg", header},
        {"mp3.wav", "ffmpeg -v error -i src.wav -c:a libmp3lame -f mp3 mp3.wav", header},
        {"clip.xyz", "cp src.wav clip.xyz", noDecoder},
        {"clip.mpeg", "ffmpeg -v error -i src.wav -c:a libmp3lame -f mp3 clip.mpeg", noDecoder},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(fixtures::Run("cd '" + dir.Path("") + "' && " + c.make), 0) << c.name;
        const std::string in = dir.Path(c.name);
        std::string err;
        EXPECT_EQ(Convert(in, dir.Path("strict.wav"), "--strict --quiet", &err), 1) << c.name;
        EXPECT_EQ(err, c.refusal) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.Path("strict.wav"))) << c.name;
        err.clear();
        EXPECT_EQ(Convert(in, dir.Path("out.wav"), "--quiet", &err), 0) << c.name << ": " << err;
        // MP3 adds the encoder's delay and padding.
        const size_t frames = fixtures::ReadWav(dir.Path("out.wav")).Frames();
        if (c.make.find("mp3") == std::string::npos)
            EXPECT_EQ(frames, 2400u) << c.name;
        else
            EXPECT_GE(frames, 2400u) << c.name;
    }
}

// Each container under a wrong name and under a name of no format reads as
// it does under its own: the same conversion, byte for byte.
TEST(ConvertReading, TheContentChoosesTheDecoderWhenTheNameDoesNot) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string src = dir.Path("src.wav");
    fixtures::WriteWav(src, fixtures::Sine(16000, 2, 440, 0.5, 0.5, 110.0));
    const struct {
        const char* own;   // the file under its own name
        const char* wrong; // the name of another format
        std::string make;
    } cases[] = {
        {"a.wav", "wav.ogg", "cp src.wav a.wav"},
        {"a.mp3", "mp3.wav", "ffmpeg -v error -i src.wav -c:a libmp3lame a.mp3"},
        {"a.ogg", "ogg.mp3", "ffmpeg -v error -i src.wav -c:a libvorbis a.ogg"},
        {"a.aac", "aac.mp3", "ffmpeg -v error -i src.wav -c:a aac -f adts a.aac"},
        {"a.m4a", "m4a.mp3", "ffmpeg -v error -i src.wav -c:a aac a.m4a"},
        {"a.amr", "amr.wav", "'" + fixtures::CliPath() + "' convert src.wav a.amr --quiet"},
        {"a.wma", "wma.ogg", "ffmpeg -v error -i src.wav -c:a wmav2 a.wma"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(fixtures::Run("cd '" + dir.Path("") + "' && " + c.make), 0) << c.own;
        ASSERT_EQ(Convert(dir.Path(c.own), dir.Path("own.wav"), "--quiet"), 0) << c.own;
        const std::string expected = fixtures::ReadBytes(dir.Path("own.wav"));
        for (const std::string& name : {std::string(c.wrong), std::string(c.own) + ".xyz"}) {
            std::filesystem::copy_file(dir.Path(c.own), dir.Path(name),
                                       std::filesystem::copy_options::overwrite_existing);
            std::string err;
            EXPECT_EQ(Convert(dir.Path(name), dir.Path("sniffed.wav"), "--quiet", &err), 0)
                << name << ": " << err;
            EXPECT_EQ(fixtures::ReadBytes(dir.Path("sniffed.wav")), expected) << name;
            std::string info, ownInfo;
            EXPECT_EQ(fixtures::Run(fixtures::CliPath() + " info '" + dir.Path(name) + "'", &info),
                      0);
            fixtures::Run(fixtures::CliPath() + " info '" + dir.Path(c.own) + "'", &ownInfo);
            EXPECT_EQ(info, ownInfo) << name;
        }
    }
}

// What is no sound is refused at once in either mode: a script of FFmpeg's
// synthesiser (endless tones of 27 bytes), whatever its name, and a quarter
// gigabyte of zeros named as MP3, which the tag reader would scan to its end.
TEST(ConvertReading, WhatIsNoSoundIsRefusedAtOnce) {
    SKIP_WITHOUT_REFERENCE_TOOLS(); // the command runs through the shell
    TempDir dir;
    const std::string header = "Input file has invalid or unrecognizable header.\n";
    const std::string noDecoder = "Unable to determine decoder for input file.\n";
    for (const char* name : {"a.sbg", "a.txt"})
        fixtures::WriteBytes(dir.Path(name), "alpha: 200+10/50\nNOW alpha\n");
    std::ofstream(dir.Path("zeros.mp3")).close();
    std::filesystem::resize_file(dir.Path("zeros.mp3"), 256 << 20); // a hole: no disk taken
    const struct {
        const char* name;
        const std::string& refusal;
    } cases[] = {{"a.sbg", noDecoder}, {"a.txt", noDecoder}, {"zeros.mp3", header}};
    for (const auto& c : cases) {
        for (const char* mode : {"--quiet", "--strict --quiet"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            const auto start = std::chrono::steady_clock::now();
            std::string err;
            // Bounded, should it run on.
            EXPECT_EQ(fixtures::Run("timeout 60 " + fixtures::CliPath() + " convert '" +
                                        dir.Path(c.name) + "' '" + dir.Path("out.wav") + "' " +
                                        mode + " 2>&1 >/dev/null",
                                    &err),
                      1);
            EXPECT_EQ(err, c.refusal);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            EXPECT_FALSE(std::filesystem::exists(dir.Path("out.wav")));
            std::filesystem::remove(dir.Path("out.wav"));
        }
    }
}

// Strict reading keeps the control's channel rule for the command too.
TEST(ConvertReading, MoreThanTwoChannelsStayRefusedInStrictMode) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    fixtures::WriteWav(dir.Path("six.wav"), fixtures::Sine(8000, 6, 440, 0.2));
    std::string err;
    EXPECT_EQ(Convert(dir.Path("six.wav"), dir.Path("out.wav"), "--quiet --strict", &err), 1);
    EXPECT_EQ(err, "Invalid number of channels for input file.\n"
                   "The control supports mono and stereo files only.\n");
}

// A damaged image is no sound: refused with the control's text alone, where
// decoding it would have libjxl print its complaints on stderr.
TEST(ConvertReading, AnImageIsRefusedWithoutBeingDecoded) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    if (fixtures::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=16x16 -frames 1 '" +
                      dir.Path("x.jxl") + "'") != 0)
        GTEST_SKIP() << "this ffmpeg writes no JPEG XL";
    std::string image = fixtures::ReadBytes(dir.Path("x.jxl"));
    image[image.size() / 2] ^= '\xff';
    image[image.size() / 2 + 1] ^= '\x55';
    std::ofstream(dir.Path("x.xyz"), std::ios::binary) << image;
    std::string out;
    EXPECT_EQ(fixtures::Run(fixtures::CliPath() + " info '" + dir.Path("x.xyz") + "' 2>&1", &out),
              1);
    EXPECT_EQ(out, "Unable to determine decoder for input file.\n");
}

// 120 bytes of WAV whose INFO list names a 1.6 GB value: libavformat, the
// last reader to try it, would allocate and clear all of it before refusing.
TEST(ConvertReading, AHeaderClaimingGigabytesIsRefusedWithoutTakingThem) {
    SKIP_WITHOUT_REFERENCE_TOOLS(); // the command runs through the shell
    TempDir dir;
    const std::string path = dir.Path("huge-info.wav");
    std::ofstream(path, std::ios::binary) << std::string(
            "\x52\x49\x46\x46\xea\x02\x00\x00\x57\x41\x56\x45\x66\x6d\x74\x20\x28\x00\x00\x00\xfe\xff\x01\x00"
            "\x40\x1f\x00\x00\x00\xfa\x00\x00\x08\x00\x40\x00\x16\x00\x40\x00\x04\x00\x00\x00\x03\x00\x00\x00"
            "\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71\x66\x61\x63\x74\x04\x00\x00\x00\x50\x00\x00\x00"
            "\x4c\x49\x53\x54\xfe\xff\xff\xff\x49\x4e\x46\x4f\x49\x53\x46\x54\x0e\x00\x00\x00\x4c\x61\x76\x66"
            "\x35\x33\x2e\x32\x37\x2e\x31\x30\x30\x00\x64\x61\xe5\xd6\xd4\xd4\x74\x61\x80\x02\x00\x00\x00\x00",
        120);
    std::string out;
    EXPECT_EQ(fixtures::Run(fixtures::CliPath() + " info '" + path + "' 2>&1", &out), 1);
    EXPECT_EQ(out.substr(0, out.find('\n')), "Input file has invalid or unrecognizable header.");
#ifndef _WIN32
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 512 * 1024) << "peak KB of the command";
#endif
}

} // namespace

namespace {

// Clicks at ever wider gaps (so only one lag lines them up), the first at
// frame 0: a decoder that keeps priming, or trims too much, moves or loses
// them.
Audio ClickTrain(int rate, double seconds) {
    Audio audio{rate, 1, 16, std::vector<float>(static_cast<size_t>(rate * seconds))};
    for (size_t i = 0, gap = 1500; i < audio.samples.size(); i += gap, gap += 97)
        audio.samples[i] = 0.8f;
    return audio;
}

// Speech's rhythm without its voice: bursts of low-passed noise, each
// swelling and fading, of uneven lengths with uneven pauses of silence
// between them, the first at frame 0.
Audio NoiseBursts(int rate, double seconds) {
    Audio audio{rate, 1, 16, std::vector<float>(static_cast<size_t>(rate * seconds))};
    std::mt19937 random(11);
    std::uniform_real_distribution<double> burst(0.04, 0.3), pause(0.02, 0.2);
    std::normal_distribution<double> noise(0.0, 0.5);
    double low = 0.0;
    for (size_t at = 0; at < audio.samples.size();) {
        const auto length = static_cast<size_t>(burst(random) * rate);
        for (size_t i = 0; i < length && at + i < audio.samples.size(); ++i) {
            low = 0.6 * low + 0.4 * noise(random);
            const double envelope = std::sin(M_PI * (static_cast<double>(i) + 0.5) / length);
            audio.samples[at + i] = static_cast<float>(std::clamp(envelope * low, -0.9, 0.9));
        }
        at += length + static_cast<size_t>(pause(random) * rate);
    }
    return audio;
}

// The channel mode of every frame header of an MP3 file that holds nothing
// but frames: 0 stereo, 1 joint stereo, 3 single channel.
std::set<int> Mp3ChannelModes(const std::string& path) {
    const std::string bytes = fixtures::ReadBytes(path);
    std::set<int> modes;
    // Layer III frame lengths, from the bit rate and rate indexes of MPEG-1.
    static const int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kRates[] = {44100, 48000, 32000};
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[at + i]); };
        if (byte(0) != 0xFF || (byte(1) & 0xFE) != 0xFA) {
            ADD_FAILURE() << "no MPEG-1 Layer III frame at byte " << at;
            break;
        }
        const int kbps = kKbps[std::min(byte(2) >> 4, 14)];
        const int rate = kRates[std::min((byte(2) >> 2) & 3, 2)];
        modes.insert(byte(3) >> 6);
        const size_t length = static_cast<size_t>(144 * kbps * 1000 / rate + ((byte(2) >> 1) & 1));
        if (length == 0)
            break;
        at += length;
    }
    return modes;
}

} // namespace

// In the default (extended) reading a lossy round trip gives back exactly
// the source's frames, in step with it: the encoder states its delay and
// padding and the decoder honours them.
TEST(ConvertReading, LossyRoundTripsKeepTheSourcesLengthAndTiming) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const struct {
        const char* name;
        Audio source;
    } signals[] = {
        {"sweep", fixtures::Sweep(44100, 1, 1.5)},
        {"speech-like bursts", NoiseBursts(44100, 1.5)},
        {"clicks", ClickTrain(44100, 1.5)},
    };
    const struct {
        const char* extension;
        const char* options;
    } outputs[] = {
        {"mp3", "--quiet"},
        {"m4a", "--quiet"},
        {"ogg", "--quiet"},
        {"wma", "--quiet --bitrate 64"}, // a rate the codec has for mono
    };
    for (const auto& [extension, options] : outputs) {
        for (const auto& signal : signals) {
            SCOPED_TRACE(std::string(extension) + " " + signal.name);
            TempDir dir;
            const std::string src = dir.Path("src.wav");
            const std::string coded = dir.Path(std::string("coded.") + extension);
            const std::string back = dir.Path("back.wav");
            fixtures::WriteWav(src, signal.source);
            ASSERT_EQ(Convert(src, coded, options), 0);
            ASSERT_EQ(Convert(coded, back, "--quiet"), 0);
            const Audio decoded = fixtures::ReadWav(back);
            EXPECT_EQ(decoded.Frames(), signal.source.Frames());
            EXPECT_EQ(fixtures::BestLagOfStart(signal.source.Channel(0), decoded.Channel(0), 2500),
                      0);
        }
    }
}

// The command writes LAME's joint stereo; with --strict, the plain stereo a
// host of the control gets.
TEST(ConvertMp3, JointStereoUnlessStrict) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string in = dir.Path("in.wav");
    fixtures::WriteWav(in, fixtures::Sweeps(44100, 2, 1.0));
    const struct {
        const char* options;
        int mode;
    } cases[] = {{"--quiet", 1}, {"--quiet --vbr", 1}, {"--quiet --strict", 0},
                 {"--quiet --strict --vbr", 0}};
    for (const auto& c : cases) {
        const std::string out = dir.Path("out.mp3");
        ASSERT_EQ(Convert(in, out, c.options), 0) << c.options;
        EXPECT_EQ(Mp3ChannelModes(out), std::set<int>{c.mode}) << c.options;
    }
}
