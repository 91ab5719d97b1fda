#include "encoders/CEncOpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "decoders/CDecWav.h"
#include "engine/Result.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"

namespace {

using fixtures::Audio;
using fixtures::TempDir;

bool EncodeWithUs(const std::string& wav, const std::string& opus, const OpusParams& params) {
    auto decoder = std::make_unique<CDecWav>(wav.c_str());
    auto encoder = std::make_unique<CEncOpus>(opus.c_str());
    if (!decoder->Open() || !encoder->Open(params)) {
        ADD_FAILURE() << ResultMessage(decoder->OpenStatus().code) << " / "
                      << ResultMessage(encoder->OpenStatus().code);
        return false;
    }
    return RunDirectChain(std::move(decoder), std::move(encoder));
}

std::string Probe(const std::string& path, const std::string& entries) {
    std::string out;
    EXPECT_EQ(fixtures::Run("ffprobe -v error -select_streams a:0 -show_entries " + entries +
                                " -of csv=p=0 '" + path + "'",
                            &out),
              0);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Worst channel's SNR of `decoded` against `source`, at lag 0.
double WorstSnr(const Audio& source, const Audio& decoded) {
    double worst = 1e9;
    for (int ch = 0; ch < source.channels; ++ch)
        worst = std::min(worst, fixtures::SnrDb(source.Channel(ch), decoded.Channel(ch), 0));
    return worst;
}

// What ffprobe and ffmpeg make of our files at any input rate: an Opus
// stream of the input's channels that decodes (at Opus's 48 kHz) to exactly
// the input's length, not delayed, at the bit rate asked for.
TEST(OpusEncoder, DecodesToTheInputsLengthWithoutLag) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const struct {
        const char* name;
        int rate, channels;
        uint32_t kbps, expectedKbps;
    } cases[] = {
        {"48 kHz stereo, default", 48000, 2, 0, 96},
        {"48 kHz mono, default", 48000, 1, 0, 64},
        {"44.1 kHz stereo at 128", 44100, 2, 128, 128},
        {"16 kHz mono at 24", 16000, 1, 24, 24},
        {"11.025 kHz stereo, default", 11025, 2, 0, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const double seconds = 2.5;
        const Audio source = fixtures::Sweeps(c.rate, c.channels, seconds);
        const std::string wav = dir.Path("in.wav"), opus = dir.Path("out.opus");
        fixtures::WriteWav(wav, source);
        ASSERT_TRUE(EncodeWithUs(wav, opus,
                                 OpusParams{static_cast<uint32_t>(c.rate),
                                            static_cast<uint16_t>(c.channels), c.kbps}));
        EXPECT_EQ(Probe(opus, "stream=codec_name,channels"),
                  "opus," + std::to_string(c.channels));
        const Audio decoded = fixtures::DecodeWithFfmpeg(opus);
        ASSERT_EQ(decoded.rate, 48000);
        // The input's length at 48 kHz, a part of a sample counting as one.
        const size_t rate = static_cast<size_t>(c.rate);
        const size_t expected = (source.Frames() * 48000 + rate - 1) / rate;
        EXPECT_EQ(decoded.Frames(), expected);
        if (c.rate == 48000) {
            const auto left = source.Channel(0);
            const std::vector<float> head(left.begin(), left.begin() + 8192);
            EXPECT_EQ(fixtures::BestLag(head, decoded.Channel(0), 2000), 0);
        }
        // The bit rate asked for (or the default) reaches the encoder: a
        // file the size of opusenc's at that rate.
        ASSERT_EQ(fixtures::Run("opusenc --quiet --bitrate " + std::to_string(c.expectedKbps) +
                                " '" + wav + "' '" + dir.Path("theirs.opus") + "'"),
                  0);
        const auto ours = static_cast<double>(fixtures::ReadBytes(opus).size());
        const auto theirs = static_cast<double>(fixtures::ReadBytes(dir.Path("theirs.opus")).size());
        EXPECT_NEAR(ours / theirs, 1.0, 0.05) << ours << " bytes against " << theirs;
    }
}

// At 96 kbit/s on a music-like stereo signal we sound as opusenc does.
TEST(OpusEncoder, SnrAt96IsOpusencs) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const Audio source = fixtures::Sweeps(48000, 2, 4.0);
    const std::string wav = dir.Path("in.wav");
    fixtures::WriteWav(wav, source);
    ASSERT_TRUE(EncodeWithUs(wav, dir.Path("ours.opus"), OpusParams{48000, 2, 96}));
    ASSERT_EQ(fixtures::Run("opusenc --quiet --bitrate 96 '" + wav + "' '" +
                            dir.Path("theirs.opus") + "'"),
              0);
    const double ours = WorstSnr(source, fixtures::DecodeWithFfmpeg(dir.Path("ours.opus")));
    const double theirs = WorstSnr(source, fixtures::DecodeWithFfmpeg(dir.Path("theirs.opus")));
    std::cout << "[ snr      ] ours " << ours << " dB, opusenc " << theirs << " dB\n";
    EXPECT_NEAR(ours, theirs, 1.0);
    EXPECT_GT(ours, 10.0);
}

} // namespace
