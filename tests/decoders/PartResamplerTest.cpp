#include "decoders/PartResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ReadingMode.h"
#include "job/DecoderFactory.h"
#include "support/AudioFixtures.h"

namespace {

using fixtures::Audio;
using fixtures::TempDir;

enum class Encoder { Vorbis, Adts, Mp3Cbr, Mp3Vbr };

struct Part {
    int rate;
    int channels;
    double seconds;
};

struct StreamCase {
    const char* name;
    Encoder encoder;
    std::vector<Part> parts;
};

const char* Extension(Encoder encoder) {
    switch (encoder) {
    case Encoder::Vorbis:
        return ".ogg";
    case Encoder::Adts:
        return ".aac";
    default:
        return ".mp3";
    }
}

// Each part its own file; a chained Ogg needs a serial number per link.
std::string EncodePart(const TempDir& dir, Encoder encoder, const Part& part, int index) {
    const std::string wav = dir.Path("part" + std::to_string(index) + ".wav");
    const std::string out = dir.Path("part" + std::to_string(index) + Extension(encoder));
    fixtures::WriteWav(wav, fixtures::Sweeps(part.rate, part.channels, part.seconds));
    std::string command;
    switch (encoder) {
    case Encoder::Vorbis:
        command =
            "oggenc -Q -q 4 -s " + std::to_string(100 + index) + " -o '" + out + "' '" + wav + "'";
        break;
    case Encoder::Adts:
        command = "ffmpeg -v error -y -i '" + wav + "' -c:a aac -f adts '" + out + "'";
        break;
    case Encoder::Mp3Cbr:
        // lame would pick another rate for a low bit rate: the part's is kept.
        command = "lame --quiet -b 64 --resample " + std::to_string(part.rate / 1000) + " '" + wav +
                  "' '" + out + "'";
        break;
    case Encoder::Mp3Vbr:
        command = "lame --quiet -V 4 '" + wav + "' '" + out + "'";
        break;
    }
    EXPECT_EQ(fixtures::Run(command), 0) << command;
    return out;
}

Audio Decode(const std::string& path, const TempDir& dir, ReadingMode reading) {
    return fixtures::DecodeWithUs(CreateDecoderForFile(path.c_str(), reading), dir.Path("out.wav"));
}

int InfoDurationMs(const std::string& path) {
    std::string json;
    EXPECT_EQ(fixtures::Run(fixtures::CliPath() + " info '" + path + "' --json", &json), 0);
    const size_t at = json.find("\"duration_ms\": ");
    return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + 15);
}

class MidStreamChange : public ::testing::TestWithParam<StreamCase> {};

// A stream whose format changes part-way (a chained Ogg, ADTS or MPEG audio
// frames at another rate or with other channels) or that is files joined
// end to end comes out as its parts do, each at the first part's rate and
// in its layout, and the duration the decoder and `info` state is that
// output's. A part's own length is what it decodes to alone; a later MP3
// part has no LAME tag of its own in the stream (its tag frame is no sound
// and its encoder's delay and padding stay, as ffmpeg gives them): every
// frame but that one. Resampled parts come out within the converter's
// rounding of their length.
TEST_P(MidStreamChange, ComesOutAsItsPartsAtTheFirstPartsRate) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("oggenc", "ffmpeg", "lame");
    const StreamCase& test = GetParam();
    TempDir dir;
    const std::string joined = dir.Path(std::string("joined") + Extension(test.encoder));
    const int rate = test.parts.front().rate;
    double expected = 0;
    double slack = 0;
    {
        std::ofstream out(joined, std::ios::binary);
        for (size_t i = 0; i < test.parts.size(); ++i) {
            const Part& part = test.parts[i];
            const std::string file = EncodePart(dir, test.encoder, part, static_cast<int>(i));
            std::ifstream in(file, std::ios::binary);
            out << in.rdbuf();
            const bool laterMp3 =
                i > 0 && (test.encoder == Encoder::Mp3Cbr || test.encoder == Encoder::Mp3Vbr);
            double frames = static_cast<double>(
                Decode(file, dir, laterMp3 ? ReadingMode::Strict : ReadingMode::Extended).Frames());
            if (laterMp3)
                frames -= part.rate >= 32000 ? 1152 : 576;
            expected += frames * rate / part.rate;
            if (part.rate != rate)
                slack += 2;
        }
    }
    const Audio got = Decode(joined, dir, ReadingMode::Extended);
    EXPECT_EQ(got.rate, rate);
    EXPECT_EQ(got.channels, test.parts.front().channels);
    EXPECT_NEAR(static_cast<double>(got.Frames()), expected, slack);
    const double gotMs = static_cast<double>(got.Frames()) * 1000.0 / rate;
    const double msSlack = 1.0 + slack * 1000.0 / rate;
    auto decoder = CreateDecoderForFile(joined.c_str(), ReadingMode::Extended);
    EXPECT_NEAR(decoder->GetDuration(), gotMs, msSlack);
    EXPECT_NEAR(InfoDurationMs(joined), gotMs, msSlack);

    // Strict reading converts the parts alike; MP3's keeps the tag frames
    // and the encoders' delays besides.
    const Audio strict = Decode(joined, dir, ReadingMode::Strict);
    EXPECT_EQ(strict.rate, rate);
    if (test.encoder == Encoder::Vorbis || test.encoder == Encoder::Adts) {
        EXPECT_EQ(strict.Frames(), got.Frames());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MidStreamChange,
    ::testing::Values(
        StreamCase{"ChainedOggMono8kThenStereo48k", Encoder::Vorbis, {{8000, 1, 1}, {48000, 2, 1}}},
        StreamCase{"AdtsMono8kThenStereo48k", Encoder::Adts, {{8000, 1, 1}, {48000, 2, 1}}},
        StreamCase{"AdtsStereo48kThenStereo16k", Encoder::Adts, {{48000, 2, 1}, {16000, 2, 1}}},
        StreamCase{"Mp3Mono8kThenStereo48k", Encoder::Mp3Cbr, {{8000, 1, 1}, {48000, 2, 1}}},
        StreamCase{"Mp3JoinedFiles", Encoder::Mp3Vbr, {{44100, 2, 1}, {44100, 2, 1.5}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A decoder may hand on a frame at another rate of which nothing is left
// (its samples all trimmed): no frames is no input, not the stream's end,
// and the next part converts as ever.
TEST(PartResampler, AnEmptyPartAtAnotherRateIsNothing) {
    PartResampler parts(44100, true);
    SPendingFrames pending(true);
    EXPECT_TRUE(parts.Append(pending, 22050, nullptr, nullptr, 0));
    EXPECT_TRUE(pending.Empty());
    const std::vector<float> left(2205, 0.25f), right(2205, -0.25f);
    EXPECT_TRUE(parts.Append(pending, 22050, left.data(), right.data(), 2205));
    EXPECT_TRUE(parts.Flush(pending));
    EXPECT_NEAR(static_cast<double>(pending.Size()), 4410.0, 2.0);
}

} // namespace
