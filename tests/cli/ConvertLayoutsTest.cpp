// `drelvox convert` of layouts wider than stereo in extended mode: every
// output keeps the channels its format holds, in their places, and mixes
// down the rest as FFmpeg's default matrix does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/AudioFixtures.h"

namespace {

using fixtures::Audio;
using fixtures::TempDir;

struct Input {
    const char* name; // file name, extension included
    const char* layout;
    const char* encode; // ffmpeg's output options for the fixture
    bool lossless;
    const char* wavCodec; // what a WAV output of it holds: its width, float kept
};

// The channels of a layout FFmpeg names.
int LayoutChannels(const std::string& layout) {
    std::string count;
    fixtures::Run("ffprobe -v error -f lavfi -i 'anullsrc=cl=" + layout +
                      "' -show_entries stream=channels -of csv=p=0",
                  &count);
    return std::atoi(count.c_str());
}

// A tone of its own on each channel, so that a channel in the wrong place
// shows; the fourth is low, as an LFE channel is.
std::string Tones(const char* layout) {
    static const char* kTones[] = {"440", "660", "880", "60", "330", "550", "770", "990"};
    const int channels = LayoutChannels(layout);
    std::string expression;
    for (int c = 0; c < channels; ++c)
        expression += std::string(c ? "|" : "") + "0.2*sin(2*PI*" + kTones[c] + "*t)";
    return "aevalsrc='" + expression + "':c=" + layout + ":s=48000:d=0.5";
}

// The command, with libvorbisenc's leak of its six-channel setup excused
// where the build checks for leaks.
int Convert(const std::string& in, const std::string& out, const std::string& options,
            std::string* err) {
    return fixtures::Run("LSAN_OPTIONS=suppressions='" + fixtures::SourceDir() +
                             "/tests/lsan.supp' " + fixtures::CliPath() + " convert '" + in +
                             "' '" + out + "' --quiet " + options + " 2>&1",
                         err);
}

struct Probe {
    int channels = 0;
    std::string layout;
};

Probe ProbeLayout(const std::string& path) {
    std::string out;
    fixtures::Run(
        "ffprobe -v error -select_streams a:0 -show_entries stream=channels,channel_layout "
        "-of csv=p=0 '" +
            path + "'",
        &out);
    Probe probe;
    const size_t comma = out.find(',');
    probe.channels = std::atoi(out.c_str());
    if (comma != std::string::npos)
        probe.layout = out.substr(comma + 1, out.find_first_of("\r\n") - comma - 1);
    return probe;
}

// 5.1 and 7.1 name their surrounds back or side by codec; the places are
// the same.
std::string Places(std::string layout) {
    const size_t side = layout.find("(side)");
    if (side != std::string::npos)
        layout.erase(side, 6);
    return layout;
}

// The lag of `test` against `reference` found on the mix of all channels,
// whose tones repeat only every 100 ms.
int LagOfMix(const Audio& reference, const Audio& test) {
    auto mix = [](const Audio& audio) {
        std::vector<float> sum(audio.Frames(), 0.0f);
        for (size_t i = 0; i < sum.size(); ++i)
            for (int c = 0; c < audio.channels; ++c)
                sum[i] +=
                    audio.samples[i * static_cast<size_t>(audio.channels) + static_cast<size_t>(c)];
        return sum;
    };
    return fixtures::BestLagOfStart(mix(reference), mix(test), 2400, 4096);
}

// AAC states a layout only as one of its channel configurations: one that
// none holds goes into the smallest that holds its speakers, the others
// silent. Empty where the output keeps the input's layout.
std::string WidenedLayout(const std::string& layout, const std::string& extension) {
    return layout == "quad" && extension == ".m4a" ? "5.0" : "";
}

double RmsDb(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    return 10.0 *
           std::log10(sum / static_cast<double>(std::max<size_t>(samples.size(), 1)) + 1e-30);
}

struct Output {
    const char* extension;
    int most; // channels its files keep
    bool lossless;
    double snrDb; // the least per channel where it is lossy
};

constexpr Input kInputs[] = {
    {"five.wav", "5.1", "-c:a pcm_s16le", true, "pcm_s16le"},
    {"five.flac", "5.1", "-c:a flac", true, "pcm_s24le"},
    {"seven24.wav", "7.1", "-c:a pcm_s24le", true, "pcm_s24le"},
    {"five.ac3", "5.1(side)", "-c:a ac3 -b:a 448k", false, "pcm_s16le"},
    {"five.m4a", "5.1", "-c:a aac -b:a 384k", false, "pcm_s16le"},
    {"quad.wav", "quad", "-c:a pcm_s16le", true, "pcm_s16le"},
    {"three.wav", "3.0", "-c:a pcm_s16le", true, "pcm_s16le"},
    {"float.wav", "stereo", "-c:a pcm_f32le", true, "pcm_f32le"},
    {"fivefloat.wav", "5.1", "-c:a pcm_f32le", true, "pcm_f32le"},
    {"double.wav", "stereo", "-c:a pcm_f64le", true, "pcm_f64le"},
    {"stereo24.flac", "stereo", "-c:a flac -sample_fmt s32", true, "pcm_s24le"},
};

constexpr Output kOutputs[] = {
    {".wav", 8, true, 0},   {".flac", 8, true, 0},  {".opus", 8, false, 15},
    {".ogg", 8, false, 15}, {".m4a", 6, false, 15}, {".mp3", 2, false, 15},
};

TEST(ConvertLayouts, EveryOutputKeepsOrMixesDownTheChannelsInTheirPlaces) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    TempDir dir;
    for (const Input& input : kInputs) {
        const std::string source = dir.Path(input.name);
        ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -f lavfi -i \"" + Tones(input.layout) + "\" " +
                                input.encode + " '" + source + "'"),
                  0)
            << input.name;
        const Probe in = ProbeLayout(source);
        const Audio original = fixtures::DecodeWithFfmpeg(source);
        for (const Output& output : kOutputs) {
            SCOPED_TRACE(std::string(input.name) + " to " + output.extension);
            const std::string target = dir.Path(std::string("out") + output.extension);
            std::string err;
            ASSERT_EQ(Convert(source, target, "", &err), 0) << err;
            const Probe out = ProbeLayout(target);
            const std::string widened = WidenedLayout(in.layout, output.extension);
            const int channels =
                widened.empty() ? std::min(in.channels, output.most) : LayoutChannels(widened);
            EXPECT_EQ(out.channels, channels);
            Audio reference = original;
            if (!widened.empty()) {
                // Each channel in its place of the wider layout, as FFmpeg
                // places it there.
                EXPECT_EQ(out.layout, widened);
                reference = fixtures::DecodeWithFfmpeg(source +
                                                       "' -af 'aformat=channel_layouts=" + widened);
            } else if (channels < in.channels) {
                // Mixed down: FFmpeg's own mix of the input is the reference.
                EXPECT_EQ(out.layout, channels == 2 ? "stereo" : "5.1");
                reference =
                    fixtures::DecodeWithFfmpeg(source + "' -ac '" + std::to_string(channels));
            } else if (in.channels > 2 || std::string(output.extension) != ".wav") {
                // A plain WAV header of more than 16 bits names no layout.
                EXPECT_EQ(Places(out.layout), Places(in.layout));
            }
            const bool wav = std::string(output.extension) == ".wav";
            if (wav) {
                std::string codec;
                fixtures::Run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" +
                                  target + "'",
                              &codec);
                EXPECT_EQ(codec.substr(0, codec.find_first_of("\r\n")), input.wavCodec);
            }
            const Audio converted = fixtures::DecodeWithFfmpeg(target);
            ASSERT_EQ(converted.channels, channels);
            ASSERT_EQ(reference.channels, channels);
            // The chain's samples are single floats: a double input, and a
            // float one into FLAC's integers, come out within rounding.
            const std::string kept = input.wavCodec;
            const bool rounded = kept == "pcm_f64le" || (kept == "pcm_f32le" && !wav);
            if (output.lossless && input.lossless && channels == in.channels && !rounded) {
                EXPECT_TRUE(converted.samples == reference.samples) << "not bit-exact";
                continue;
            }
            const bool exact = output.lossless && input.lossless;
            const int lag = exact ? 0 : LagOfMix(reference, converted);
            // The lossy codecs spend little on an LFE channel (the fourth of
            // 5.1 and 7.1); a channel in another's place would measure below 0.
            const bool lfe = Places(out.layout) == "5.1" || Places(out.layout) == "7.1";
            for (int c = 0; c < channels; ++c)
                if (RmsDb(reference.Channel(c)) < -90.0)
                    EXPECT_LT(RmsDb(converted.Channel(c)), -60.0) << "channel " << c;
                else
                    EXPECT_GE(fixtures::SnrDb(reference.Channel(c), converted.Channel(c), lag),
                              output.lossless ? 60.0
                              : lfe && c == 3 ? 6.0
                                              : output.snrDb)
                        << "channel " << c;
        }
    }
}

// The samples of a file as doubles, hashed: equal for equal values whatever
// the width they are stored at.
std::string SampleHash(const std::string& path) {
    std::string hash;
    fixtures::Run("ffmpeg -v error -i '" + path + "' -f f64le - | md5sum", &hash);
    return hash;
}

// --bits names a width, with f after it a float one: a float input is kept
// value for value at either float width, an integer width is honoured, and
// `info` says which are float.
TEST(ConvertLayouts, BitsNamesIntegerAndFloatWidths) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    TempDir dir;
    const struct {
        const char* options;
        const char* codec;
        bool exact;
    } cases[] = {
        {"", "pcm_f32le", true},           {"--bits 32f", "pcm_f32le", true},
        {"--bits 64f", "pcm_f64le", true}, {"--bits 32", "pcm_s32le", false},
        {"--bits 16", "pcm_s16le", false},
    };
    for (const char* layout : {"stereo", "5.1"}) {
        const std::string source = dir.Path(std::string(layout) + ".wav");
        ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -f lavfi -i \"" + Tones(layout) +
                                "\" -c:a pcm_f32le '" + source + "'"),
                  0);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(layout) + " " + c.options);
            const std::string target = dir.Path("out.wav");
            std::string err;
            ASSERT_EQ(Convert(source, target, c.options, &err), 0) << err;
            std::string codec, info;
            fixtures::Run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" +
                              target + "'",
                          &codec);
            EXPECT_EQ(codec, std::string(c.codec) + "\n");
            if (c.exact) {
                EXPECT_EQ(SampleHash(target), SampleHash(source));
            }
            ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " info --json '" + target + "'", &info),
                      0);
            EXPECT_EQ(info.find("\"sample_format\": \"float\"") != std::string::npos,
                      std::string(c.codec).starts_with("pcm_f"))
                << info;
        }
    }
}

// --channels takes any count the output holds; from 5.1 and 7.1 to stereo
// and mono the mix is FFmpeg's default one, near enough to measure equal.
TEST(ConvertLayouts, ChannelsOptionMixesAsFfmpegDoes) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    TempDir dir;
    const struct {
        const char* layout;
        int channels;
    } cases[] = {{"5.1", 2}, {"5.1", 1}, {"7.1", 2}, {"7.1", 6}, {"quad", 2}, {"3.0", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " to " + std::to_string(c.channels));
        const std::string source = dir.Path("in.wav");
        const std::string target = dir.Path("out.wav");
        ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -f lavfi -i \"" + Tones(c.layout) +
                                "\" -c:a pcm_s16le '" + source + "'"),
                  0);
        std::string err;
        ASSERT_EQ(Convert(source, target, "--channels " + std::to_string(c.channels), &err), 0)
            << err;
        EXPECT_EQ(ProbeLayout(target).channels, c.channels);
        const Audio ours = fixtures::DecodeWithFfmpeg(target);
        const Audio theirs =
            fixtures::DecodeWithFfmpeg(source + "' -ac '" + std::to_string(c.channels));
        ASSERT_EQ(ours.channels, c.channels);
        for (int channel = 0; channel < c.channels; ++channel)
            EXPECT_GE(fixtures::SnrDb(theirs.Channel(channel), ours.Channel(channel), 0), 30.0)
                << "channel " << channel;
    }
}

} // namespace
