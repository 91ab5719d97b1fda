#include "encoders/CEncAmr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "decoders/CDecWav.h"
#include "engine/Result.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"

namespace {

using fixtures::Audio;
using fixtures::ReadBytes;
using fixtures::TempDir;

// Storage frame sizes (header byte included) by frame type, as the format
// defines them: the eight modes, the silence descriptor, no data.
size_t FrameBytes(int type) {
    static const size_t kBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
    return kBytes[type];
}

struct Parsed {
    bool wellFormed = false;
    std::vector<int> types; // one per frame
};

Parsed ParseAmr(const std::string& bytes) {
    Parsed parsed;
    if (bytes.compare(0, 6, "#!AMR\n") != 0)
        return parsed;
    size_t at = 6;
    while (at < bytes.size()) {
        const int type = (static_cast<uint8_t>(bytes[at]) >> 3) & 15;
        if (at + FrameBytes(type) > bytes.size())
            return parsed;
        parsed.types.push_back(type);
        at += FrameBytes(type);
    }
    parsed.wellFormed = true;
    return parsed;
}

// Encodes `source` (8000 Hz mono) through the WAV decoder and our encoder.
bool Encode(const TempDir& dir, const Audio& source, const std::string& amr, AmrParams params) {
    const std::string wav = dir.Path("source.wav");
    fixtures::WriteWav(wav, source);
    auto decoder = std::make_unique<CDecWav>(wav.c_str());
    EXPECT_TRUE(decoder->Open());
    auto encoder = std::make_unique<CEncAmr>(amr.c_str());
    EXPECT_TRUE(encoder->Open(params)) << ResultMessage(encoder->OpenStatus().code);
    const WAVEFORMATEX expected = PcmFormat(8000, 1, 16);
    EXPECT_EQ(std::memcmp(&encoder->Format(), &expected, sizeof expected), 0);
    return RunDirectChain(std::move(decoder), std::move(encoder));
}

// One frame per whole 160 samples. The last, partial frame is dropped in
// strict mode, as the control's hosts have always had it; in extended mode
// silence completes it, so no sound is lost.
TEST(CEncAmr, OneFramePerWhole160Samples) {
    const struct {
        size_t samples;
        size_t strictFrames;
        size_t extendedFrames;
    } cases[] = {{1, 0, 1},
                 {159, 0, 1},
                 {160, 1, 1},
                 {8000, 50, 50},
                 {8100, 50, 51},
                 {4096 * 3 + 17, 76, 77}};
    for (const auto& c : cases)
        for (const uint8_t extended : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.samples << (extended ? " extended" : " strict"));
            TempDir dir;
            Audio source = fixtures::VoicedSpeech(8000, 2.0);
            source.samples.resize(c.samples);
            const std::string amr = dir.Path("out.amr");
            ASSERT_TRUE(Encode(dir, source, amr, {7, 0, extended}));
            const Parsed parsed = ParseAmr(ReadBytes(amr));
            ASSERT_TRUE(parsed.wellFormed);
            EXPECT_EQ(parsed.types.size(), extended ? c.extendedFrames : c.strictFrames);
        }
}

class CEncAmrModes : public ::testing::TestWithParam<int> {};

// Every mode reaches the codec: each frame is of that mode's type and size,
// and sox and ffprobe read the file as 8000 Hz mono AMR-NB of that length.
TEST_P(CEncAmrModes, FramesOfTheModeReadBackByTheTools) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("sox", "ffprobe");
    const int mode = GetParam();
    TempDir dir;
    const std::string amr = dir.Path("out.amr");
    ASSERT_TRUE(
        Encode(dir, fixtures::VoicedSpeech(8000, 1.0), amr, {static_cast<int16_t>(mode), 0}));
    const std::string bytes = ReadBytes(amr);
    const Parsed parsed = ParseAmr(bytes);
    ASSERT_TRUE(parsed.wellFormed);
    ASSERT_EQ(parsed.types.size(), 50u);
    EXPECT_EQ(bytes.size(), 6 + 50 * FrameBytes(mode));
    for (int type : parsed.types)
        ASSERT_EQ(type, mode);

    std::string probe;
    ASSERT_EQ(fixtures::Run("ffprobe -v error -select_streams a:0 -show_entries "
                            "stream=codec_name,sample_rate,channels -of "
                            "default=noprint_wrappers=1 '" +
                                amr + "'",
                            &probe),
              0);
    EXPECT_NE(probe.find("codec_name=amr_nb"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=8000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;

    const Audio back = fixtures::DecodeAmrWithSox(amr);
    EXPECT_EQ(back.rate, 8000);
    EXPECT_EQ(back.channels, 1);
    EXPECT_EQ(back.Frames(), 8000u);
}

INSTANTIATE_TEST_SUITE_P(AllModes, CEncAmrModes, ::testing::Range(0, 8));

// Against sox's own encoder at 12.2 kbit/s (sox always asks for DTX): with
// DTX ours writes the very same bytes from the same 16-bit samples, and
// without it comes back at least as close to the source.
TEST(CEncAmr, MatchesSoxEncoderAtMode7) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("sox");
    TempDir dir;
    const std::string wav = dir.Path("speech.wav");
    fixtures::WriteWav(wav, fixtures::VoicedSpeech(8000, 6.0, 2.0, 0.5));
    const Audio source = fixtures::ReadWav(wav); // as 16-bit samples
    const std::string theirs = dir.Path("sox.amr");
    ASSERT_EQ(fixtures::Run("sox '" + wav + "' -t amr-nb -C 7 '" + theirs + "'"), 0);

    const std::string withDtx = dir.Path("dtx.amr");
    const std::string plain = dir.Path("plain.amr");
    ASSERT_TRUE(Encode(dir, source, withDtx, {7, 1}));
    ASSERT_TRUE(Encode(dir, source, plain, {7, 0}));
    EXPECT_EQ(ReadBytes(withDtx), ReadBytes(theirs));

    const Audio soxBack = fixtures::DecodeAmrWithSox(theirs);
    const Audio ourBack = fixtures::DecodeAmrWithSox(plain);
    const int lag = fixtures::BestLag(source.samples, ourBack.samples, 320);
    const int soxLag = fixtures::BestLag(source.samples, soxBack.samples, 320);
    const double snr = fixtures::SnrDb(source.samples, ourBack.samples, lag);
    const double soxSnr = fixtures::SnrDb(source.samples, soxBack.samples, soxLag);
    std::printf(
        "[ mode 7 ] SNR against the source %.2f dB at lag %d (sox -C 7: %.2f dB at lag %d)\n", snr,
        lag, soxSnr, soxLag);
    EXPECT_GE(snr, soxSnr - 1.0);
    EXPECT_GT(snr, 5.0);
}

// DTX sends long silences as a descriptor now and then and one-byte no-data
// frames in between.
TEST(CEncAmr, DtxShrinksSilences) {
    TempDir dir;
    const Audio source = fixtures::VoicedSpeech(8000, 8.0, 1.0, 1.5);
    const std::string withDtx = dir.Path("dtx.amr");
    const std::string plain = dir.Path("plain.amr");
    ASSERT_TRUE(Encode(dir, source, withDtx, {7, 1}));
    ASSERT_TRUE(Encode(dir, source, plain, {7, 0}));
    const std::string dtxBytes = ReadBytes(withDtx);
    const std::string plainBytes = ReadBytes(plain);
    EXPECT_LT(dtxBytes.size(), plainBytes.size() * 3 / 4);

    const Parsed dtx = ParseAmr(dtxBytes);
    ASSERT_TRUE(dtx.wellFormed);
    EXPECT_EQ(dtx.types.size(), 400u);
    auto count = [&](int type) { return std::count(dtx.types.begin(), dtx.types.end(), type); };
    EXPECT_GT(count(8), 0);
    EXPECT_GT(count(15), 0);
    EXPECT_EQ(count(7) + count(8) + count(15), 400);
}

// Refusals come before the output exists: an existing file keeps its bytes,
// a new one is not created.
TEST(CEncAmr, OpenFailures) {
    TempDir dir;
    const std::string existing = dir.Path("existing.amr");
    const std::string fresh = dir.Path("fresh.amr");
    const struct {
        const char* name;
        std::string file;
        AmrParams params;
        ResultCode code;
    } cases[] = {
        {"mode 8", existing, {8, 0}, ResultCode::InvalidEncodingParameters},
        {"mode -1", existing, {-1, 1}, ResultCode::InvalidEncodingParameters},
        {"mode 8, new file", fresh, {8, 0}, ResultCode::InvalidEncodingParameters},
        {"empty name", "", {7, 0}, ResultCode::CannotAccessOutput},
        {"missing directory", dir.Path("no/such/dir.amr"), {7, 0}, ResultCode::CannotAccessOutput},
    };
    const std::string keep = "not an AMR file, and it must stay that way";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(existing, std::ios::binary) << keep;
        SetResult(ResultCode::Success);
        {
            CEncAmr encoder(c.file.c_str());
            EXPECT_FALSE(encoder.Open(c.params));
            EXPECT_STREQ(ResultMessage(encoder.OpenStatus().code), ResultMessage(c.code));
        }
        EXPECT_EQ(ReadBytes(existing), keep);
        EXPECT_FALSE(std::ifstream(fresh).good());
    }
}

// A full disk must not pass for success.
TEST(CEncAmr, WriteFailuresAreRecorded) {
    if (!std::ifstream("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    EXPECT_FALSE(Encode(dir, fixtures::VoicedSpeech(8000, 0.5), "/dev/full", {7, 0}));
    // Even the magic alone: it reaches the disk only when the stream is
    // flushed at the end.
    EXPECT_FALSE(Encode(dir, fixtures::VoicedSpeech(8000, 0.01), "/dev/full", {7, 0}));
}

} // namespace
