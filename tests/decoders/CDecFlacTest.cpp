/*
 * Checks the FLAC decoder against the flac and ffmpeg command-line tools. Sweeps are written as
 * WAV and encoded with flac. The test opens the result with CDecFlac, checks the format and
 * duration it reports, then runs it through the chain into a WAV and compares it sample for sample
 * with ffmpeg's decode. Other tests check what Open refuses (non-FLAC data, a bare magic, six
 * channels as InvalidHeader; a missing file as CannotAccessInput) and that a truncated stream
 * yields only whole blocks.
 */
#include "decoders/CDecFlac.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Result.h"
#include "job/DecoderFactory.h"
#include "support/AudioFixtures.h"

namespace {

using fixtures::Audio;
using fixtures::TempDir;

// Lossless: every sample and the length as ffmpeg decodes them, the format
// the stream states, the duration its frame count gives.
TEST(FlacDecoder, GivesTheSamplesFfmpegDoes) {
    REQUIRE_TOOLS("flac", "ffmpeg");
    const struct {
        const char* name;
        int rate;
        int channels;
        int bits;
        double seconds;
        const char* flags;
    } cases[] = {
        {"16-bit stereo", 44100, 2, 16, 1.3, ""},
        {"24-bit mono", 48000, 1, 24, 0.7, ""},
        {"8-bit stereo, small blocks", 8000, 2, 8, 0.5, "--blocksize=192"},
        {"16-bit, one short frame", 22050, 2, 16, 0.01, ""},
        {"ID3v2 tag in front", 44100, 2, 16, 0.4, "ID3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Audio source = fixtures::Sweeps(c.rate, c.channels, c.seconds);
        // Sets the depth the WAV is written at, so flac encodes at that depth and the decoder must
        // report it.
        source.bits = c.bits;
        fixtures::WriteWav(dir.Path("in.wav"), source);
        const std::string flac = dir.Path("in.flac");
        // "ID3" is a marker for this test, not a flac option, so flac gets no extra flag for it.
        const std::string flags = c.flags == std::string("ID3") ? "" : c.flags;
        ASSERT_EQ(fixtures::Run("flac -s -f " + flags + " -o '" + flac + "' '" +
                                dir.Path("in.wav") + "'"),
                  0);
        // Prepends an ID3v2.3 header whose syncsafe size states 10 bytes, plus those 10 zero
        // bytes; the decoder must skip all 20 to reach the stream.
        if (c.flags == std::string("ID3"))
            fixtures::WriteBytes(flac, std::string("ID3\x03\0\0\0\0\0\x0a", 10) +
                                           std::string(10, '\0') + fixtures::ReadBytes(flac));
        auto decoder = std::make_unique<CDecFlac>(flac.c_str());
        ASSERT_TRUE(decoder->Open()) << ResultMessage(decoder->OpenStatus().code);
        EXPECT_EQ(static_cast<int>(decoder->Format().nSamplesPerSec), c.rate);
        EXPECT_EQ(decoder->Format().nChannels, c.channels);
        EXPECT_EQ(decoder->Format().wBitsPerSample, c.bits);
        const size_t frames = source.Frames();
        // Duration is whole milliseconds, truncated: 220 frames at 22050 Hz give 220 * 1000 /
        // 22050 = 9 ms.
        EXPECT_EQ(decoder->GetDuration(), static_cast<int>(frames * 1000 / c.rate));
        const Audio ours = fixtures::DecodeWithOurDecoder(std::move(decoder), dir.Path("out.wav"));
        const Audio reference = fixtures::DecodeWithFfmpeg(flac);
        EXPECT_EQ(ours.Frames(), frames);
        EXPECT_EQ(ours.samples, reference.samples);
    }
}

// What is no FLAC stream, or one of more channels than the chain carries,
// is refused: extended reading then hands it to FFmpeg.
TEST(FlacDecoder, RefusesWhatItCannotGive) {
    REQUIRE_TOOLS("flac");
    TempDir dir;
    fixtures::WriteWav(dir.Path("wav.flac"), fixtures::Sweeps(8000, 1, 0.1));
    fixtures::WriteBytes(dir.Path("empty.flac"), "");
    fixtures::WriteBytes(dir.Path("magic.flac"), "fLaC");
    Audio six = fixtures::Sweeps(8000, 1, 0.1);
    six.channels = 6;
    // Trims the mono samples to a multiple of 6, so that read as six channels they form whole
    // frames.
    six.samples.resize(six.samples.size() / 6 * 6);
    fixtures::WriteWav(dir.Path("six.wav"), six);
    ASSERT_EQ(fixtures::Run("flac -s -f --channel-map=none -o '" + dir.Path("six.flac") + "' '" +
                            dir.Path("six.wav") + "'"),
              0);
    // A WAV named .flac, an empty file, the magic alone, and a six-channel stream.
    for (const char* name : {"wav.flac", "empty.flac", "magic.flac", "six.flac"}) {
        SCOPED_TRACE(name);
        CDecFlac decoder(dir.Path(name).c_str());
        EXPECT_FALSE(decoder.Open());
        EXPECT_EQ(decoder.OpenStatus().code, ResultCode::InvalidHeader);
    }
    CDecFlac missing(dir.Path("missing.flac").c_str());
    EXPECT_FALSE(missing.Open());
    EXPECT_EQ(missing.OpenStatus().code, ResultCode::CannotAccessInput);
}

// A file cut inside a frame gives the frames before the cut and ends.
TEST(FlacDecoder, FileCutShortEndsAfterItsLastWholeFrame) {
    REQUIRE_TOOLS("flac");
    TempDir dir;
    fixtures::WriteWav(dir.Path("in.wav"), fixtures::Sweeps(44100, 2, 1.0));
    const std::string flac = dir.Path("in.flac");
    ASSERT_EQ(
        fixtures::Run("flac -s -f --blocksize=4096 -o '" + flac + "' '" + dir.Path("in.wav") + "'"),
        0);
    const std::string bytes = fixtures::ReadBytes(flac);
    // Keeps the first three quarters of the bytes, so the cut lands inside a later 4096-sample
    // block.
    fixtures::WriteBytes(flac, bytes.substr(0, bytes.size() * 3 / 4));
    const Audio ours =
        fixtures::DecodeWithUs(std::make_unique<CDecFlac>(flac.c_str()), dir.Path("out.wav"));
    // More than half a second survives, but not the whole second, and only whole blocks come out:
    // the cut block is dropped entirely.
    EXPECT_GT(ours.Frames(), 44100u / 2);
    EXPECT_LT(ours.Frames(), 44100u);
    EXPECT_EQ(ours.Frames() % 4096, 0u);
}

} // namespace
