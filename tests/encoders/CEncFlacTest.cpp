/*
 * Checks the FLAC encoder by writing generated audio to a WAV file, feeding it through the WAV
 * decoder and the encoder in a direct chain, then checking the result with the flac and metaflac
 * tools and ffmpeg. The round-trip test compares decoded samples with the WAV file's own quantised
 * samples and checks the STREAMINFO sample count and MD5. The seek-table test reads metaflac's
 * listing. Both tests skip when the reference tools are absent.
 */
#include "encoders/CEncFlac.h"

#include <gtest/gtest.h>

#include <sstream>

#include "decoders/CDecWav.h"
#include "engine/Result.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"

namespace {

using fixtures::Audio;
using fixtures::TempDir;

// The decoder opens first, and the encoder opens only if it succeeds. A refusal from either prints
// both open statuses, so the failing side is visible, and the chain is never run.
bool EncodeWithUs(const std::string& wav, const std::string& flac, const FlacParams& params) {
    auto decoder = std::make_unique<CDecWav>(wav.c_str());
    auto encoder = std::make_unique<CEncFlac>(flac.c_str());
    if (!decoder->Open() || !encoder->Open(params)) {
        ADD_FAILURE() << ResultMessage(decoder->OpenStatus().code) << " / "
                      << ResultMessage(encoder->OpenStatus().code);
        return false;
    }
    return RunDirectChain(std::move(decoder), std::move(encoder));
}

// The command's stderr is merged into the captured text, and a nonzero exit fails the test.
// Trailing newlines are stripped so a one-value answer such as "16" compares directly with
// std::to_string.
std::string Output(const std::string& command) {
    std::string out;
    EXPECT_EQ(fixtures::Run(command + " 2>&1", &out), 0) << command << ": " << out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Lossless means every sample back, by the reference decoder and by
// FFmpeg's; the STREAMINFO counts the samples and holds the MD5 of exactly
// what they decode to.
TEST(FlacEncoder, RoundTripsAreBitExact) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const struct {
        const char* name;
        int rate, channels, inputBits, level;
        uint16_t askedBits;
        int writtenBits;
    } cases[] = {
        {"16-bit stereo, level 5", 44100, 2, 16, 5, 16, 16},
        {"24-bit stereo, level 8", 96000, 2, 24, 8, 24, 24},
        {"24-bit mono, level 0", 48000, 1, 24, 0, 24, 24},
        {"8-bit input written as 16", 22050, 1, 8, 5, 8, 16},
        {"16-bit input widened to 24", 32000, 2, 16, 5, 24, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Audio source = fixtures::Sweeps(c.rate, c.channels, 1.5);
        source.bits = c.inputBits;
        const std::string wav = dir.Path("in.wav"), flac = dir.Path("out.flac");
        fixtures::WriteWav(wav, source);
        // The samples as the WAV file quantised them, not the float sweeps, are what a lossless
        // encode must give back, including 8-bit input that is written as 16-bit.
        const Audio quantised = fixtures::ReadWav(wav);
        const auto rate = static_cast<uint32_t>(c.rate);
        const auto channels = static_cast<uint16_t>(c.channels);
        ASSERT_TRUE(EncodeWithUs(wav, flac, FlacParams{rate, channels, c.askedBits, c.level}));

        // Only the exit status matters here: Output fails the test if flac's own test of the file
        // fails.
        Output("flac -s -t '" + flac + "'");
        EXPECT_EQ(Output("metaflac --show-bps '" + flac + "'"), std::to_string(c.writtenBits));
        EXPECT_EQ(Output("metaflac --show-total-samples '" + flac + "'"),
                  std::to_string(quantised.Frames()));
        // ffmpeg is told to write the file's own bit depth so its WAV compares sample for sample
        // with the source.
        const std::string codec = c.writtenBits == 16 ? "pcm_s16le" : "pcm_s24le";
        Output("flac -s -d -o '" + dir.Path("flac.wav") + "' '" + flac + "'");
        Output("ffmpeg -nostdin -v error -i '" + flac + "' -c:a " + codec + " '" +
               dir.Path("ffmpeg.wav") + "'");
        for (const char* decoded : {"flac.wav", "ffmpeg.wav"}) {
            const Audio back = fixtures::ReadWav(dir.Path(decoded));
            EXPECT_EQ(back.bits, c.writtenBits) << decoded;
            EXPECT_EQ(back.rate, c.rate) << decoded;
            EXPECT_TRUE(back.samples == quantised.samples) << decoded << " differs";
        }
        const std::string md5 = Output("metaflac --show-md5sum '" + flac + "'");
        EXPECT_NE(md5, std::string(32, '0'));
        // A signed little-endian raw decode to stdout is the byte stream the stored MD5 covers, so
        // hashing it must give the same sum. cut keeps the 32 hex digits and drops md5sum's
        // trailing file field.
        const std::string raw =
            Output("flac -s -d -c --force-raw-format --endian=little --sign=signed '" + flac +
                   "' | md5sum | cut -c1-32");
        EXPECT_EQ(md5, raw);
    }
}

// Seek points every ten seconds of the file, each filled with the frame
// that holds its mark (level 5 frames are 4096 samples); the points the file
// does not reach stay placeholders.
TEST(FlacEncoder, SeekTablePointsAtTheFileItself) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string wav = dir.Path("in.wav"), flac = dir.Path("out.flac");
    fixtures::WriteWav(wav, fixtures::Sweeps(8000, 1, 25.0));
    ASSERT_TRUE(EncodeWithUs(wav, flac, FlacParams{8000, 1, 16, 5}));
    // 25 s at 8000 Hz is 200000 samples, so the ten-second marks are 0, 80000 and 160000. grep
    // keeps only the point lines.
    std::istringstream listing(
        Output("metaflac --list --block-type=SEEKTABLE '" + flac + "' | grep 'point '"));
    std::vector<std::string> points;
    int placeholders = 0;
    for (std::string line; std::getline(listing, line);) {
        if (line.find("PLACEHOLDER") != std::string::npos)
            ++placeholders;
        else
            points.push_back(line.substr(line.find("sample_number=")));
    }
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].rfind("sample_number=0,", 0), 0u) << points[0];
    // 80000 falls in the frame starting at 19 × 4096 = 77824 (the next frame starts at 81920).
    // Likewise 160000 falls at 39 × 4096 = 159744. rfind(..., 0) is a prefix test, and the
    // trailing comma rules out longer numbers.
    EXPECT_EQ(points[1].rfind("sample_number=77824,", 0), 0u) << points[1];
    EXPECT_EQ(points[2].rfind("sample_number=159744,", 0), 0u) << points[2];
    EXPECT_EQ(placeholders, static_cast<int>(CEncFlac::kSeekPoints) - 3);
    Output("flac -s -t '" + flac + "'");
}

} // namespace
