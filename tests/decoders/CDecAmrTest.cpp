#include "decoders/CDecAmr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "encoders/CEncWav.h"
#include "engine/Result.h"
#include "framework/SSystem.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"

namespace {

using fixtures::Audio;
using fixtures::ReadBytes;
using fixtures::TempDir;

using fixtures::WriteBytes;

// Frame types of a storage file, counted. The payload sizes are the
// format's, written out here independently of the decoder's table.
std::map<int, int> CountFrameTypes(const std::string& amr) {
    static const size_t kPayload[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
    std::map<int, int> types;
    for (size_t at = 6; at < amr.size();) {
        const int type = (static_cast<uint8_t>(amr[at]) >> 3) & 15;
        ++types[type];
        at += 1 + kPayload[type];
    }
    return types;
}

struct Decoded {
    Audio audio;
    int progress = -1; // after the last step
    int durationMs = -1;
};

// Our decode of `amr` into a 16-bit WAV, which holds it exactly (every value
// is v / 32768).
Decoded DecodeWithUs(const TempDir& dir, const std::string& amr) {
    Decoded result;
    auto decoder = std::make_unique<CDecAmr>(amr.c_str());
    if (!decoder->Open()) {
        ADD_FAILURE() << "cannot open " << amr << ": " << ResultMessage(decoder->OpenStatus().code);
        return result;
    }
    CDecAmr* running = decoder.get();
    const std::string wav = dir.Path("ours.wav");
    auto sink = std::make_unique<CEncWav>(wav.c_str());
    const WavParams params{8000, 1, 16};
    EXPECT_TRUE(sink->Open(params));
    {
        SSystem graph;
        BuildDirectChain(graph, std::move(decoder), std::move(sink));
        graph.Execute();
        result.progress = running->GetProgress();
        result.durationMs = running->GetDuration();
    }
    result.audio = fixtures::ReadWav(wav);
    return result;
}

struct SoxFile {
    const char* name;
    int mode;
    double pauseSeconds; // digital silence between talk spurts
    bool expectDtxFrames;
};

void PrintTo(const SoxFile& file, std::ostream* os) { *os << file.name; }

class CDecAmrAgainstSox : public ::testing::TestWithParam<SoxFile> {};

// sox writes the file (with DTX, which it always asks for) and decodes it
// again; our decode must match its decode sample for sample after alignment.
// ffmpeg's own AMR decoder fills DTX gaps its own way, so it only gives a
// second opinion.
TEST_P(CDecAmrAgainstSox, MatchesSoxDecode) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("sox", "ffmpeg");
    const SoxFile& test = GetParam();
    TempDir dir;
    const std::string source = dir.Path("source.wav");
    const std::string amr = dir.Path("sox.amr");
    fixtures::WriteWav(source, fixtures::VoicedSpeech(8000, 6.0, 1.5, test.pauseSeconds));
    ASSERT_EQ(fixtures::Run("sox '" + source + "' -t amr-nb -C " + std::to_string(test.mode) +
                            " '" + amr + "'"),
              0);
    const auto types = CountFrameTypes(ReadBytes(amr));
    EXPECT_GT(types.count(test.mode), 0u);
    if (test.expectDtxFrames) {
        EXPECT_GT(types.count(8), 0u) << "no silence descriptor frames";
        EXPECT_GT(types.count(15), 0u) << "no no-data frames";
    }
    int frames = 0;
    for (const auto& [type, count] : types)
        frames += count;

    const Decoded ours = DecodeWithUs(dir, amr);
    const Audio sox = fixtures::DecodeAmrWithSox(amr);
    ASSERT_EQ(ours.audio.rate, 8000);
    ASSERT_EQ(ours.audio.channels, 1);
    EXPECT_EQ(ours.audio.Frames(), static_cast<size_t>(frames) * 160);
    EXPECT_EQ(ours.progress, 100);
    const int lag = fixtures::BestLag(sox.samples, ours.audio.samples, 320);
    const double snr = fixtures::SnrDb(sox.samples, ours.audio.samples, lag);
    EXPECT_EQ(lag, 0);
    EXPECT_GE(snr, 90.0);

    // ffmpeg complains about every DTX frame; only its samples matter here.
    const std::string ffmpegWav = dir.Path("ffmpeg.wav");
    ASSERT_EQ(
        fixtures::Run("ffmpeg -v quiet -y -i '" + amr + "' -c:a pcm_s16le '" + ffmpegWav + "'"), 0);
    const Audio ffmpeg = fixtures::ReadWav(ffmpegWav);
    const int ffmpegLag = fixtures::BestLag(sox.samples, ffmpeg.samples, 320);
    const double ffmpegSnr = fixtures::SnrDb(sox.samples, ffmpeg.samples, ffmpegLag);
    std::printf("[ %s ] SNR against sox's decode %.1f dB (lag %d); ffmpeg against sox %.1f dB\n",
                test.name, snr, lag, ffmpegSnr);
}

INSTANTIATE_TEST_SUITE_P(Modes, CDecAmrAgainstSox,
                         ::testing::Values(SoxFile{"Mode7WithSilences", 7, 1.0, true},
                                           SoxFile{"Mode0", 0, 0.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Hand-made files: what the size estimate says, and what the decode yields.
TEST(CDecAmr, FramesDurationAndProgress) {
    const std::string magic = "#!AMR\n";
    // Header bytes carry the frame type in bits 6..3 and the quality bit 2.
    const std::string frame122 = '\x3c' + std::string(31, '\x55');
    const std::string frame475 = '\x04' + std::string(12, '\x55');
    const std::string noData(1, '\x7c');
    auto repeat = [](const std::string& frame, int times) {
        std::string bytes;
        for (int i = 0; i < times; ++i)
            bytes += frame;
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        int durationMs;
        size_t samples;
    } cases[] = {
        {"only the magic", magic, 0, 0},
        {"10 s at 12.2 kbit/s", magic + repeat(frame122, 500), 10000, 500 * 160},
        // The estimate takes every frame for a 12.2 kbit/s one; the decode
        // still runs to the real end.
        {"10 s at 4.75 kbit/s", magic + repeat(frame475, 500), 4062, 500 * 160},
        {"no-data frames take one byte", magic + repeat(noData, 30), 18, 30 * 160},
        {"last frame cut short", magic + frame122 + frame122.substr(0, 10), 26, 2 * 160},
        {"a header byte alone", magic + frame122.substr(0, 1), 0, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string amr = dir.Path("hand.amr");
        WriteBytes(amr, c.bytes);
        CDecAmr fresh(amr.c_str());
        EXPECT_EQ(fresh.GetDuration(), c.durationMs);
        // Nothing read yet, unless there is nothing to read.
        EXPECT_EQ(fresh.GetProgress(), c.bytes == magic ? 100 : 0);

        const Decoded decoded = DecodeWithUs(dir, amr);
        EXPECT_EQ(decoded.audio.Frames(), c.samples);
        EXPECT_EQ(decoded.durationMs, c.durationMs);
        EXPECT_EQ(decoded.progress, 100);
    }
}

// Sizes past 2 GiB neither wrap nor go negative: the estimate is held at
// the largest duration an int states. The file is sparse.
TEST(CDecAmr, DurationOfAHugeFileSaturates) {
    TempDir dir;
    const std::string amr = dir.Path("huge.amr");
    WriteBytes(amr, "#!AMR\n");
    std::error_code error;
    std::filesystem::resize_file(amr, 5ull << 30, error);
    if (error)
        GTEST_SKIP() << "no sparse 5 GiB file here: " << error.message();
    CDecAmr decoder(amr.c_str());
    EXPECT_EQ(decoder.GetDuration(), INT32_MAX);
    EXPECT_EQ(decoder.GetProgress(), 0);
}

// A frame cut short is decoded as if the missing bits were zero, not with
// whatever an earlier frame left behind.
TEST(CDecAmr, ShortFrameDoesNotReuseEarlierBits) {
    TempDir dir;
    const std::string full = '\x3c' + std::string(31, '\x5a');
    const std::string cut = full.substr(0, 8);
    std::string padded = cut + std::string(24, '\0');
    const std::string a = dir.Path("a.amr");
    const std::string b = dir.Path("b.amr");
    WriteBytes(a, "#!AMR\n" + full + full + cut);
    WriteBytes(b, "#!AMR\n" + full + full + padded);
    const Audio first = DecodeWithUs(dir, a).audio;
    const Audio second = DecodeWithUs(dir, b).audio;
    ASSERT_EQ(first.Frames(), 3u * 160);
    EXPECT_EQ(first.samples, second.samples);
}

TEST(CDecAmr, OpenFailures) {
    TempDir dir;
    const struct {
        const char* name;
        const char* bytes; // null: no file at all
        ResultCode code;
    } cases[] = {
        {"missing file", nullptr, ResultCode::CannotAccessInput},
        {"empty file", "", ResultCode::InvalidHeader},
        {"shorter than the magic", "#!AMR", ResultCode::InvalidHeader},
        {"AMR-WB magic", "#!AMR-WB\n\x04\x00", ResultCode::InvalidHeader},
        {"wrong magic", "#!AMX\n\x3c", ResultCode::InvalidHeader},
        {"WAV data", "RIFF\x24\x00\x00\x00WAVE", ResultCode::InvalidHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(std::string(c.name) + ".amr");
        if (c.bytes)
            WriteBytes(path, c.bytes);
        SetResult(ResultCode::Success);
        CDecAmr decoder(path.c_str());
        EXPECT_FALSE(decoder.Open());
        EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code), ResultMessage(c.code));
        EXPECT_EQ(decoder.GetDuration(), 0);
        // Later calls repeat the refusal without touching the file again.
        SetResult(ResultCode::Success);
        EXPECT_FALSE(decoder.Open());
        EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code),
                     ResultMessage(ResultCode::InvalidHeader));
    }
}

TEST(CDecAmr, OpensOnceAsEightKilohertzMono) {
    TempDir dir;
    const std::string amr = dir.Path("x.AMR");
    WriteBytes(amr, "#!AMR\n\x7c");
    auto decoder = std::make_unique<CDecAmr>(amr.c_str());
    ASSERT_TRUE(decoder->Open());
    const WAVEFORMATEX expected = PcmFormat(8000, 1, 16);
    EXPECT_EQ(std::memcmp(&decoder->Format(), &expected, sizeof expected), 0);
    SetResult(ResultCode::InvalidHeader);
    EXPECT_TRUE(decoder->Open());
    EXPECT_STREQ(ResultMessage(decoder->OpenStatus().code), ResultMessage(ResultCode::Success));
}

} // namespace
