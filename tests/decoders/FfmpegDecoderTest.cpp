#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <typeinfo>

#include "decoders/FfmpegDecoder.h"
#include "engine/Result.h"
#include "job/DecoderFactory.h"
#include "support/AudioFixtures.h"

namespace {

using fixtures::TempDir;

// Codecs none of our own decoders reads, each made by ffmpeg from one
// 24-bit stereo source (WavPack states 32 bits, as ffmpeg hands it samples)
// and read through the extended
// factory, which ends at the FFmpeg decoder.
struct CodecCase {
    const char* name;
    const char* file;
    std::string encode; // ffmpeg options between the source and the file
    int bits;           // what the format record states
    double minSnrDb;    // lossless: every sample equal
};
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class CDecFfmpegCodec : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CDecFfmpegCodec, DecodesAsFfmpegDoesAndInfoReadsIt) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const CodecCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Path(c.file);
    ASSERT_EQ(fixtures::Run("sox -n -r 48000 -c 2 -b 24 '" + dir.Path("src.wav") +
                            "' synth 0.5 sine 440 sine 660 && ffmpeg -v error -i '" +
                            dir.Path("src.wav") + "' " + c.encode + " '" + path + "'"),
              0);
    auto decoder = OpenDecoderForFile(path, ReadingMode::Extended);
    ASSERT_NE(decoder, nullptr) << GetLastResultText();
    // The decoder comes from the FFmpeg module, so only its name can tell.
    EXPECT_NE(std::string(typeid(*decoder).name()).find("CDecFfmpeg"), std::string::npos);
    EXPECT_EQ(decoder->Format().nChannels, 2);
    EXPECT_EQ(decoder->Format().nSamplesPerSec, 48000u);
    EXPECT_EQ(decoder->Format().wBitsPerSample, c.bits);
    EXPECT_NEAR(decoder->GetDuration(), 500, 10);

    const fixtures::Audio ours =
        fixtures::DecodeWithOurDecoder(std::move(decoder), dir.Path("ours.wav"));
    const fixtures::Audio reference = fixtures::DecodeWithFfmpeg(path);
    ASSERT_EQ(ours.channels, reference.channels);
    ASSERT_EQ(ours.Frames(), reference.Frames());
    if (c.minSnrDb == 0) {
        EXPECT_EQ(ours.samples, reference.samples);
    } else {
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_GE(fixtures::SnrDb(reference.Channel(channel), ours.Channel(channel), 0),
                      c.minSnrDb);
    }

    std::string info;
    ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " info '" + path + "' --json", &info), 0);
    EXPECT_NE(info.find("\"channels\": 2, \"sample_rate\": 48000"), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CDecFfmpegCodec,
    ::testing::Values(CodecCase{"Flac", "a.flac", "-c:a flac", 24, 0},
                      CodecCase{"AlacInM4a", "a.m4a", "-c:a alac", 24, 0},
                      CodecCase{"Aiff", "a.aiff", "-c:a pcm_s24be", 24, 0},
                      CodecCase{"WavPack", "a.wv", "-c:a wavpack", 32, 0},
                      CodecCase{"Opus", "a.opus", "-c:a libopus -b:a 96k", 16, 90}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CDecFfmpeg, RefusesWhatHoldsNoAudio) {
    TempDir dir;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "just some words, no sound\n"},
        {"zeros", std::string(4096, '\0')},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Path("x.bin");
        std::ofstream(path, std::ios::binary) << c.bytes;
        const auto decoder = MakeFfmpegDecoder(path.c_str());
        ASSERT_NE(decoder, nullptr);
        EXPECT_FALSE(decoder->Open()) << c.what;
        EXPECT_EQ(GetLastResult(), ResultCode::InvalidHeader) << c.what;
        EXPECT_EQ(decoder->GetDuration(), 0) << c.what;
    }
}

// A concatenation names other files (here one beside it, where the
// process's folder is); this decoder reads only the one it was given.
TEST(CDecFfmpeg, OpensNoFileTheInputNames) {
    TempDir dir;
    fixtures::WriteWav(dir.Path("other.wav"), fixtures::Sine(8000, 1, 440, 0.2));
    std::ofstream(dir.Path("list.ffconcat")) << "ffconcat version 1.0\nfile 'other.wav'\n";
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path(""));
    const auto decoder = MakeFfmpegDecoder("list.ffconcat");
    ASSERT_NE(decoder, nullptr);
    const bool opened = decoder->Open();
    std::filesystem::current_path(before);
    EXPECT_FALSE(opened);
}

} // namespace
