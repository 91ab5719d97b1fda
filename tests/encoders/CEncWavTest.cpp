/*
 * Exercises the WAV encoder end to end: its format record and 44-byte header follow the
 * parameters, bad widths and paths are refused before the output is touched, every width survives
 * a decoder -> encoder copy that reference tools read alike, and output stops at whole frames
 * under a size limit or fails on a full disk. Headers are checked by reading the file back whole
 * and pulling little-endian 32-bit fields at fixed offsets: the RIFF size at 4 and the data size
 * at 40. Convert and the later tests open both ends before RunDirectChain, which takes ownership
 * of them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "decoders/CDecWav.h"
#include "encoders/CEncWav.h"
#include "engine/Result.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"

namespace {

using fixtures::TempDir;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Assembles a little-endian value, byte at+i shifted by 8*i; each char goes through uint8_t first
// so a byte of 0x80 or more is not sign-extended into the upper bits. The caller must ensure at+4
// is within bytes. For example, the bytes 24 00 00 00 give 36.
uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return v;
}

// Copies `input` through decoder -> encoder at the given output width.
void Convert(const std::string& input, const std::string& output, uint16_t bits) {
    auto decoder = std::make_unique<CDecWav>(input.c_str());
    ASSERT_TRUE(decoder->Open());
    auto encoder = std::make_unique<CEncWav>(output.c_str());
    // Rate and channels come from the input's format, so only the sample width changes in the
    // copy.
    WavParams params{decoder->Format().nSamplesPerSec, decoder->Format().nChannels, bits};
    ASSERT_TRUE(encoder->Open(params));
    ASSERT_TRUE(RunDirectChain(std::move(decoder), std::move(encoder)));
}

TEST(CEncWav, FormatRecordFollowsTheParameters) {
    TempDir dir;
    // Each row holds nBlockAlign = channels * bits / 8 and nAvgBytesPerSec = rate * nBlockAlign;
    // for example 48000 Hz stereo at 24 bits gives 2 * 3 = 6 and 48000 * 6 = 288000.
    const struct {
        uint32_t rate;
        uint16_t channels, bits, blockAlign;
        uint32_t bytesPerSecond;
    } cases[] = {{44100, 2, 16, 4, 176400},
                 {8000, 1, 8, 1, 8000},
                 {48000, 2, 24, 6, 288000},
                 {22050, 1, 32, 4, 88200}};
    for (const auto& c : cases) {
        const std::string path = dir.Path("f.wav");
        CEncWav encoder(path.c_str());
        WavParams params{c.rate, c.channels, c.bits};
        ASSERT_TRUE(encoder.Open(params));
        EXPECT_EQ(encoder.Format().wFormatTag, 1);
        EXPECT_EQ(encoder.Format().nBlockAlign, c.blockAlign);
        EXPECT_EQ(encoder.Format().nAvgBytesPerSec, c.bytesPerSecond);
        encoder.Finish();
        encoder.CloseOutput();
        // With no samples written, the file is the bare header.
        const std::string bytes = ReadAll(path);
        ASSERT_EQ(bytes.size(), 44u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        // 36 is the 44-byte header minus the 8 bytes of the "RIFF" tag and this size field.
        EXPECT_EQ(U32At(bytes, 4), 36u) << "an empty output is still a valid RIFF file";
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        // Bytes 20 to 35 must be the encoder's 16-byte format record, byte for byte.
        EXPECT_EQ(bytes.substr(20, 16),
                  std::string(reinterpret_cast<const char*>(&encoder.Format()), 16));
        EXPECT_EQ(U32At(bytes, 40), 0u);
    }
}

TEST(CEncWav, RefusesOddWidthsBeforeTouchingTheFile) {
    TempDir dir;
    const std::string path = dir.Path("keep.wav");
    // Known content shows that a refused Open neither truncates nor rewrites an existing file.
    std::ofstream(path) << "precious";
    // None of these widths is one of the 8, 16, 24 or 32 that the round-trip test accepts.
    for (uint16_t bits : {0, 4, 12, 20, 64}) {
        CEncWav encoder(path.c_str());
        WavParams params{8000, 1, bits};
        EXPECT_FALSE(encoder.Open(params)) << bits;
        EXPECT_STREQ(ResultMessage(encoder.OpenStatus().code),
                     "Invalid or unrecognized encoding parameters.");
    }
    EXPECT_EQ(ReadAll(path), "precious");

    // The width is valid here, so the refusal comes from the output path alone.
    CEncWav unnamed(nullptr);
    WavParams params{8000, 1, 16};
    EXPECT_FALSE(unnamed.Open(params));
    EXPECT_STREQ(ResultMessage(unnamed.OpenStatus().code), "Cannot access output file.");
    CEncWav nowhere("/nonexistent/dir/out.wav");
    EXPECT_FALSE(nowhere.Open(params));
    EXPECT_STREQ(ResultMessage(nowhere.OpenStatus().code), "Cannot access output file.");
}

TEST(CEncWav, EveryWidthRoundTripsAndReferenceToolsAgree) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    fixtures::Audio source = fixtures::Sine(44100, 2, 1000, 0.5, 0.7, 250);
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, source);
    for (uint16_t bits : {8, 16, 24, 32}) {
        const std::string output = dir.Path("out" + std::to_string(bits) + ".wav");
        Convert(input, output, bits);
        const std::string bytes = ReadAll(output);
        // The data size is every sample of every channel at bits / 8 bytes, and the RIFF size is
        // always 36 more; 8-bit output therefore gives one byte per sample.
        EXPECT_EQ(U32At(bytes, 4), 36 + U32At(bytes, 40)) << bits;
        EXPECT_EQ(U32At(bytes, 40), source.samples.size() * bits / 8) << bits;

        fixtures::Audio ours = fixtures::ReadWav(output);
        EXPECT_EQ(ours.bits, bits);
        // At 8 bits quantisation noise alone keeps the SNR far lower, so that width gets a looser
        // bound.
        const double expectedSnr = bits == 8 ? 35 : 90;
        EXPECT_GT(fixtures::SnrDb(source.samples, ours.samples, 0), expectedSnr) << bits;

        fixtures::Audio byFfmpeg = fixtures::DecodeWithFfmpeg(output);
        EXPECT_EQ(byFfmpeg.Frames(), source.Frames()) << bits;
        EXPECT_GT(fixtures::SnrDb(ours.samples, byFfmpeg.samples, 0), expectedSnr) << bits;

        std::string soxInfo;
        // soxi -s prints the length in samples per channel, compared with the source's frames.
        ASSERT_EQ(fixtures::Run("soxi -s '" + output + "'", &soxInfo), 0);
        EXPECT_EQ(std::stoul(soxInfo), source.Frames()) << bits;
    }
}

TEST(CEncWav, SixteenBitCopyIsBitExact) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 1.3, 0.9));
    const std::string output = dir.Path("out.wav");
    Convert(input, output, 16);
    EXPECT_EQ(ReadAll(input), ReadAll(output));
}

// A header states at most 4 GiB - 1 of RIFF size. The limit is lowered here
// so that no test writes 4 GiB: the output stops at the last whole frame
// that fits, stays a valid WAV, and the run reports that not all of the
// input could be written. Input that fits exactly is no failure.
// The encoder with a lower limit than its header's.
struct LimitedWav : CEncWav {
    // maxDataBytes is overwritten after the base constructor and before Open, so this limit
    // governs the run.
    LimitedWav(const char* output, int64_t limit) : CEncWav(output) { maxDataBytes = limit; }
};

TEST(CEncWav, StopsCompleteAtTheLargestSizeItsHeaderCanState) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    // RIFF size is 36 + data size, so the largest data size plus 36 is the largest 32-bit value.
    EXPECT_EQ(CEncWav::kMaxDataBytes + 36, 0xFFFFFFFFll) << "RIFF size = 36 + data size";
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input,
                       fixtures::Sine(8000, 2, 440, 1.0)); // 8000 frames of 6 bytes at 24 bits
    const struct {
        int64_t limit;
        bool fits;
        uint32_t dataBytes;
    } cases[] = {
        {1000, false, 996},              // 166 whole frames
        {6 * 4096 + 5, false, 6 * 4096}, // the limit falls inside one step
        {48000, true, 48000},            // exactly the input
        {48005, true, 48000},
    };
    // Frames are 6 bytes. 1000 / 6 leaves 166 frames, 996 bytes; 24581 leaves 4096 frames; 48000
    // is all 8000 frames and 48005 still holds only those, so both of the last two count as
    // fitting.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const std::string output = dir.Path("out.wav");
        auto decoder = std::make_unique<CDecWav>(input.c_str());
        ASSERT_TRUE(decoder->Open());
        auto encoder = std::make_unique<LimitedWav>(output.c_str(), c.limit);
        WavParams params{8000, 2, 24};
        ASSERT_TRUE(encoder->Open(params));
        // The chain reports false exactly when input was left unwritten.
        EXPECT_EQ(RunDirectChain(std::move(decoder), std::move(encoder)), c.fits);

        const std::string bytes = ReadAll(output);
        EXPECT_EQ(bytes.size(), 44u + c.dataBytes);
        EXPECT_EQ(U32At(bytes, 40), c.dataBytes);
        EXPECT_EQ(U32At(bytes, 4), 36 + c.dataBytes);
        // ffmpeg must find data size / 6 frames, so the truncated file still parses as complete.
        EXPECT_EQ(fixtures::DecodeWithFfmpeg(output).Frames(), c.dataBytes / 6);
    }
}

TEST(CEncWav, AFullDiskIsRecorded) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 3.0));
    auto decoder = std::make_unique<CDecWav>(input.c_str());
    ASSERT_TRUE(decoder->Open());
    auto encoder = std::make_unique<CEncWav>("/dev/full");
    WavParams params{8000, 1, 16};
    ASSERT_TRUE(encoder->Open(params));
    // Every write to /dev/full fails with no space left, and the chain must report that rather
    // than succeed.
    EXPECT_FALSE(RunDirectChain(std::move(decoder), std::move(encoder)));
}

} // namespace
