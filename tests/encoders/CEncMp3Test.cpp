#include "encoders/CEncMp3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "decoders/CDecWav.h"
#include "engine/Result.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"

namespace {

using fixtures::Audio;
using fixtures::TempDir;

// Source WAV -> our MP3 encoder; true when the chain ran without write
// failures.
bool EncodeWithUs(const std::string& wav, const std::string& mp3, const Mp3Params& params) {
    auto decoder = std::make_unique<CDecWav>(wav.c_str());
    auto encoder = std::make_unique<CEncMp3>(mp3.c_str());
    if (!decoder->Open() || !encoder->Open(params)) {
        ADD_FAILURE() << ResultMessage(decoder->OpenStatus().code) << " / "
                      << ResultMessage(encoder->OpenStatus().code);
        return false;
    }
    return RunDirectChain(std::move(decoder), std::move(encoder));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

struct Packet {
    double seconds;
    double bitsPerSecond;
};

std::vector<Packet> ProbePackets(const std::string& mp3) {
    std::string out;
    EXPECT_EQ(fixtures::Run(
                  "ffprobe -v error -select_streams a:0 -show_entries packet=size,duration_time "
                  "-of csv=p=0 '" +
                      mp3 + "'",
                  &out),
              0);
    std::vector<Packet> packets;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        double seconds = 0, size = 0;
        char comma = 0;
        std::istringstream fields(line);
        // Columns come in the order ffprobe keeps: duration_time, size.
        if (fields >> seconds >> comma >> size && seconds > 0)
            packets.push_back({seconds, size * 8 / seconds});
    }
    return packets;
}

std::string ProbeStream(const std::string& mp3, const std::string& entry) {
    std::string out;
    EXPECT_EQ(fixtures::Run("ffprobe -v error -select_streams a:0 -show_entries stream=" + entry +
                                " -of csv=p=0 '" + mp3 + "'",
                            &out),
              0);
    while (!out.empty() && (out.back() == '\n' || out.back() == ','))
        out.pop_back();
    return out;
}

struct EncodeCase {
    const char* name;
    Mp3Params params;
    int modeBits; // of the frame headers: 0 stereo, 1 joint stereo, 3 single channel
    double minSnrDb;
};

// What ffprobe and ffmpeg make of our files: the channel mode asked for, a
// constant bitrate or a variable one capped by the maximum, the input's
// duration, and audio close to the source.
TEST(Mp3Encoder, OutputReadsBackAsRequested) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const EncodeCase cases[] = {
        {"CBR 128 stereo", {44100, 2, 128, 0}, 0, 22.0},
        {"VBR up to 64 mono", {22050, 1, 64, 1}, 3, 45.0},
        {"VBR up to 192 stereo", {44100, 2, 192, 1}, 0, 45.0},
        {"VBR up to 96 stereo", {44100, 2, 96, 1}, 0, 30.0},
        {"CBR 32 mono 16 kHz", {16000, 1, 32, 0}, 3, 22.0},
        {"CBR 128 joint stereo", {44100, 2, 128, 0, 1}, 1, 22.0},
        {"VBR up to 96 joint stereo", {44100, 2, 96, 1, 1}, 1, 30.0},
        {"joint stereo asked of mono", {22050, 1, 64, 0, 1}, 3, 22.0},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Mp3Params& p = c.params;
        const Audio source = fixtures::Sweeps(static_cast<int>(p.nSamplesPerSec), p.nChannels, 2.0);
        fixtures::WriteWav(dir.Path("in.wav"), source);
        const std::string mp3 = dir.Path("out.mp3");
        ASSERT_TRUE(EncodeWithUs(dir.Path("in.wav"), mp3, p));

        // Nothing but frames: no ID3 tag at either end.
        const auto bytes = ReadFile(mp3);
        ASSERT_GT(bytes.size(), 1000u);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ((bytes[1] & 0xE0), 0xE0);
        EXPECT_EQ(bytes[3] >> 6, c.modeBits);
        EXPECT_NE(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");

        EXPECT_EQ(ProbeStream(mp3, "channels"), std::to_string(p.nChannels));
        const auto packets = ProbePackets(mp3);
        ASSERT_FALSE(packets.empty());
        double seconds = 0;
        for (const Packet& packet : packets) {
            seconds += packet.seconds;
            // A padding byte adds well under 1%.
            if (p.bVBR) {
                EXPECT_LE(packet.bitsPerSecond, p.nBitrate * 1000.0 * 1.01);
            } else {
                EXPECT_NEAR(packet.bitsPerSecond, p.nBitrate * 1000.0, p.nBitrate * 10.0);
            }
        }
        if (!p.bVBR) {
            EXPECT_EQ(ProbeStream(mp3, "bit_rate"), std::to_string(p.nBitrate * 1000));
        }
        EXPECT_NEAR(seconds, 2.0, 0.1);

        const Audio decoded = fixtures::DecodeWithFfmpeg(mp3);
        ASSERT_EQ(decoded.rate, source.rate);
        ASSERT_EQ(decoded.channels, source.channels);
        double worst = 1e9;
        const auto left = source.Channel(0);
        const std::vector<float> head(left.begin(), left.begin() + 4096);
        const int lag = fixtures::BestLag(head, decoded.Channel(0), 4000);
        for (int ch = 0; ch < source.channels; ++ch)
            worst = std::min(worst, fixtures::SnrDb(source.Channel(ch), decoded.Channel(ch), lag));
        std::cout << "[ snr      ] " << c.name << ": " << worst << " dB against the source\n";
        EXPECT_GT(worst, c.minSnrDb);
    }
}

// LAME's Info/Xing frame is filled in once the stream is complete, so
// ffmpeg and lame trim the encoder's delay and padding and give back exactly
// the source's samples, and a VBR file states its own frame count. At every
// MPEG rate, CBR and VBR, mono and stereo. ffprobe reads our tag as it reads
// lame's own: the same duration, start and encoder. (The FFmpeg we test with
// reports the frames' whole span as the duration and the delay as the start,
// for lame's files as for ours, so the source's length shows only in the
// decoded count.)
TEST(Mp3Encoder, InfoTagGivesTheSourcesExactLength) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    std::vector<Mp3Params> cases;
    for (const uint32_t rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
        // A bit rate each MPEG version offers and the rate carries well.
        const uint32_t kbps = rate <= 12000 ? 32 : rate <= 24000 ? 64 : 128;
        for (const uint16_t channels : {1, 2})
            for (const uint8_t vbr : {0, 1})
                cases.push_back({rate, channels, kbps, vbr});
    }
    const auto probe = [](const std::string& mp3) {
        return ProbeStream(mp3, "start_time,duration:stream_tags=encoder");
    };
    for (const Mp3Params& p : cases) {
        SCOPED_TRACE(std::to_string(p.nSamplesPerSec) + " Hz, " + std::to_string(p.nChannels) +
                     (p.bVBR ? " ch, VBR " : " ch, CBR ") + std::to_string(p.nBitrate));
        TempDir dir;
        const Audio source = fixtures::Sweeps(static_cast<int>(p.nSamplesPerSec), p.nChannels, 1.3);
        fixtures::WriteWav(dir.Path("in.wav"), source);
        const std::string mp3 = dir.Path("out.mp3");
        ASSERT_TRUE(EncodeWithUs(dir.Path("in.wav"), mp3, p));

        const auto bytes = ReadFile(mp3);
        const bool mpeg1 = (bytes[1] & 0x18) == 0x18;
        const bool mono = (bytes[3] >> 6) == 3;
        const size_t sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        ASSERT_GT(bytes.size(), 4 + sideInfo + 4);
        const std::string tag(bytes.begin() + 4 + sideInfo, bytes.begin() + 4 + sideInfo + 4);
        EXPECT_EQ(tag, p.bVBR ? "Xing" : "Info");

        EXPECT_EQ(fixtures::DecodeWithFfmpeg(mp3).Frames(), source.Frames());
        ASSERT_EQ(
            fixtures::Run("lame --quiet --decode '" + mp3 + "' '" + dir.Path("lame.wav") + "'"), 0);
        EXPECT_EQ(fixtures::ReadWav(dir.Path("lame.wav")).Frames(), source.Frames());

        const std::string lames = dir.Path("lame.mp3");
        const std::string khz = std::to_string(p.nSamplesPerSec / 1000.0);
        ASSERT_EQ(fixtures::Run("lame --quiet --resample " + khz + (p.bVBR ? " -V 4 -B " : " -b ") +
                                std::to_string(p.nBitrate) + " '" + dir.Path("in.wav") + "' '" +
                                lames + "'"),
                  0);
        const std::string ours = probe(mp3);
        EXPECT_EQ(ours, probe(lames));
        EXPECT_NE(ours.find("LAME"), std::string::npos) << ours;
    }
}

// Less than one MPEG frame of input reaches the file only by the flush at
// the end; it must still be all there.
TEST(Mp3Encoder, ShortInputComesOutThroughTheFlush) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const Audio source = fixtures::Sweeps(44100, 1, 0.02); // 882 samples, under one frame
    fixtures::WriteWav(dir.Path("in.wav"), source);
    ASSERT_TRUE(EncodeWithUs(dir.Path("in.wav"), dir.Path("out.mp3"), Mp3Params{44100, 1, 128, 0}));
    const Audio decoded = fixtures::DecodeWithFfmpeg(dir.Path("out.mp3"));
    ASSERT_GE(decoded.Frames(), source.Frames());
    double energy = 0;
    for (float x : decoded.samples)
        energy += static_cast<double>(x) * x;
    // About 882 x 0.4^2 / 2 in the source.
    EXPECT_GT(energy, 30.0);

    // No input at all: a file LAME closed properly, no crash.
    fixtures::WriteWav(dir.Path("empty.wav"), Audio{44100, 2, 16, {}});
    // A data chunk of 0 bytes is no WAV we read; give it one frame.
    fixtures::WriteWav(dir.Path("empty.wav"), Audio{44100, 2, 16, {0.0f, 0.0f}});
    EXPECT_TRUE(
        EncodeWithUs(dir.Path("empty.wav"), dir.Path("empty.mp3"), Mp3Params{44100, 2, 128, 0}));
}

// Asked for a rate MP3 cannot carry, the encoder states the rate LAME
// writes, so that the job resamples once, straight to it; an input already
// at the rate asked keeps LAME's own resampling, and an MPEG rate is taken
// as it is.
TEST(Mp3Encoder, StatesTheRateItWrites) {
    TempDir dir;
    const struct {
        uint32_t asked, input, stated;
    } cases[] = {
        {2147483647u, 44100, 48000}, {96000, 44100, 48000}, {96000, 96000, 96000},
        {44100, 8000, 44100},        {22050, 44100, 22050}, {96000, 0, 96000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " Hz from " + std::to_string(c.input));
        CEncMp3 encoder(dir.Path("rate.mp3").c_str());
        Mp3Params params{c.asked, 2, 128, 0};
        params.nInputSamplesPerSec = c.input;
        ASSERT_TRUE(encoder.Open(params));
        EXPECT_EQ(encoder.Format().nSamplesPerSec, c.stated);
        EXPECT_EQ(encoder.Format().nAvgBytesPerSec, c.stated * 4);
        encoder.Finish();
        encoder.CloseOutput();
    }
}

TEST(Mp3Encoder, FailuresAreReported) {
    TempDir dir;
    const Mp3Params good{44100, 2, 128, 0};

    CEncMp3 unnamed(nullptr);
    EXPECT_FALSE(unnamed.Open(good));
    EXPECT_STREQ(ResultMessage(unnamed.OpenStatus().code),
                 ResultMessage(ResultCode::CannotAccessOutput));

    CEncMp3 nowhere(dir.Path("no/such/dir/out.mp3").c_str());
    EXPECT_FALSE(nowhere.Open(good));
    EXPECT_STREQ(ResultMessage(nowhere.OpenStatus().code),
                 ResultMessage(ResultCode::CannotAccessOutput));

    // Below the lowest MPEG audio rate, or a rate LAME will not take:
    // refused before the file is made.
    for (uint32_t rate : {0u, 1u, 999u, 7999u, 0x80000000u}) {
        for (uint16_t channels : {1, 2}) {
            CEncMp3 refused(dir.Path("refused.mp3").c_str());
            const Mp3Params bad{rate, channels, 32, 0};
            EXPECT_FALSE(refused.Open(bad)) << rate;
            EXPECT_STREQ(ResultMessage(refused.OpenStatus().code),
                         ResultMessage(ResultCode::ConversionNotPossible));
            refused.Finish();
            EXPECT_FALSE(std::filesystem::exists(dir.Path("refused.mp3"))) << rate;
        }
    }

    CEncMp3 opened(dir.Path("ok.mp3").c_str());
    SetResult(ResultCode::InvalidHeader);
    EXPECT_TRUE(opened.Open(good));
    EXPECT_STREQ(ResultMessage(opened.OpenStatus().code), ResultMessage(ResultCode::Success));
    EXPECT_EQ(opened.Format().nChannels, 2);
    EXPECT_EQ(opened.Format().nSamplesPerSec, 44100u);
    EXPECT_EQ(opened.Format().wBitsPerSample, 16);
    EXPECT_EQ(opened.Format().nBlockAlign, 4);
    EXPECT_EQ(opened.Format().nAvgBytesPerSec, 176400u);

    // A full disk shows as a write failure of the run.
    fixtures::WriteWav(dir.Path("in.wav"), fixtures::Sweeps(44100, 2, 0.5));
    EXPECT_FALSE(EncodeWithUs(dir.Path("in.wav"), "/dev/full", good));
}

} // namespace
