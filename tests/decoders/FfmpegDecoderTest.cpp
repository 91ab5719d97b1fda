#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <typeinfo>
#include <utility>
#include <vector>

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
    std::string encode;   // ffmpeg options between the source and the file
    int bits;             // what the format record states
    double minSnrDb;      // lossless: every sample equal
    int durationMs = 500; // the last frame's end (frames of 1024 or 1536)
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
    auto [decoder, status] = OpenDecoderForFile(path, ReadingMode::Extended);
    ASSERT_NE(decoder, nullptr) << ResultMessage(status.code);
    // The decoder comes from the FFmpeg module, so only its name can tell.
    EXPECT_NE(std::string(typeid(*decoder).name()).find("CDecFfmpeg"), std::string::npos);
    EXPECT_EQ(decoder->Format().nChannels, 2);
    EXPECT_EQ(decoder->Format().nSamplesPerSec, 48000u);
    EXPECT_EQ(decoder->Format().wBitsPerSample, c.bits);
    EXPECT_NEAR(decoder->GetDuration(), c.durationMs, 10);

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
    // Native FLAC is libFLAC's, under any name; in another container, FFmpeg's.
    ::testing::Values(CodecCase{"FlacInOgg", "a.oga", "-c:a flac -f ogg", 24, 0},
                      CodecCase{"AlacInM4a", "a.m4a", "-c:a alac", 24, 0},
                      CodecCase{"Aiff", "a.aiff", "-c:a pcm_s24be", 24, 0},
                      CodecCase{"WavPack", "a.wv", "-c:a wavpack", 32, 0},
                      CodecCase{"Opus", "a.opus", "-c:a libopus -b:a 96k", 16, 90},
                      CodecCase{"Caf", "a.caf", "-c:a pcm_s24be", 24, 0},
                      CodecCase{"W64", "a.w64", "-c:a pcm_s24le", 24, 0},
                      CodecCase{"Au", "a.au", "-c:a pcm_s24be", 24, 0},
                      CodecCase{"FlacInMatroska", "a.mka", "-c:a flac", 24, 0},
                      CodecCase{"PcmInMov", "a.mov", "-c:a pcm_s24le", 24, 0},
                      CodecCase{"Ac3", "a.ac3", "-c:a ac3", 16, 90, 512},
                      CodecCase{"Eac3", "a.eac3", "-c:a eac3", 16, 90, 512},
                      CodecCase{"Ac3InMpegTs", "a.ts", "-c:a ac3", 16, 90, 512},
                      CodecCase{"AacInFlv", "a.flv", "-c:a aac", 16, 90, 512}),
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
        // A script of FFmpeg's synthesiser: endless tones made of 27 bytes.
        {"sbg script", "alpha: 200+10/50\nNOW alpha\n"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Path("x.bin");
        std::ofstream(path, std::ios::binary) << c.bytes;
        const auto decoder = MakeFfmpegDecoder(path.c_str());
        ASSERT_NE(decoder, nullptr);
        EXPECT_FALSE(decoder->Open()) << c.what;
        EXPECT_EQ(decoder->OpenStatus().code, ResultCode::InvalidHeader) << c.what;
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

// A FLAC (with the ID3v2 tag some taggers put first, or in Ogg) or an Opus file whose
// comments number hundreds of thousands: FFmpeg's demuxers store them in a
// list they search whole for each one they add, minutes of work in a call
// nothing interrupts. The fallback hides them (the tag reader reads them)
// and opens the file at once, to the same sound as without them.
TEST(CDecFfmpeg, OpensAFileOfManyCommentsAtOnce) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("sox", "flac", "opusenc");
    TempDir dir;
    ASSERT_EQ(fixtures::Run("sox -n -r 48000 -c 2 -b 16 '" + dir.Path("src.wav") +
                            "' synth 0.5 sine 440 && flac -s --no-padding -o '" +
                            dir.Path("plain.flac") + "' '" + dir.Path("src.wav") + "'"),
              0);
    // Its metadata blocks with our comment block in place of flac's.
    const std::string plain = fixtures::ReadBytes(dir.Path("plain.flac"));
    ASSERT_EQ(plain.substr(0, 4), "fLaC");
    std::string comments = std::string("\x05\0\0\0drlvx", 9);
    // Half a minute's work for FFmpeg before; libFLAC (in flac and opusenc,
    // which make the other files) refuses more than 100,000.
    constexpr uint32_t kComments = 90'000;
    for (int shift = 0; shift < 32; shift += 8)
        comments += static_cast<char>(kComments >> shift);
    for (uint32_t i = 0; i < kComments; ++i) {
        const std::string field = "K" + std::to_string(i) + "=v";
        comments += std::string{static_cast<char>(field.size()), 0, 0, 0} + field;
    }
    std::vector<std::pair<int, std::string>> blocks = {{4, comments}};
    size_t at = 4;
    for (bool last = false; !last && at + 4 <= plain.size();) {
        const auto byte = [&](size_t i) { return static_cast<uint8_t>(plain[i]); };
        const size_t length = size_t{byte(at + 1)} << 16 | size_t{byte(at + 2)} << 8 | byte(at + 3);
        last = (byte(at) & 0x80) != 0;
        if ((byte(at) & 0x7F) != 4)
            blocks.emplace_back(byte(at) & 0x7F, plain.substr(at + 4, length));
        at += 4 + length;
    }
    std::swap(blocks[0], blocks[1]); // STREAMINFO first
    std::string many = "fLaC";
    for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t length = blocks[i].second.size();
        many += static_cast<char>(blocks[i].first | (i + 1 == blocks.size() ? 0x80 : 0));
        many += {static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                 static_cast<char>(length)};
        many += blocks[i].second;
    }
    many += plain.substr(at);
    fixtures::WriteBytes(dir.Path("many.flac"), many);
    // An ID3v2.4 tag of one 16-byte padding: 10 + 16 bytes before fLaC.
    fixtures::WriteBytes(dir.Path("id3.flac"),
                         std::string("ID3\x04\0\0\0\0\0\x10", 10) + std::string(16, '\0') + many);
    ASSERT_EQ(fixtures::Run("opusenc --quiet '" + dir.Path("many.flac") + "' '" +
                            dir.Path("many.opus") + "' && opusenc --quiet --discard-comments '" +
                            dir.Path("many.flac") + "' '" + dir.Path("plain.opus") +
                            "' && flac -s --ogg -o '" + dir.Path("many.oga") + "' '" +
                            dir.Path("many.flac") + "'"),
              0);
    const fixtures::Audio flacSound = fixtures::DecodeWithFfmpeg(dir.Path("plain.flac"));
    const fixtures::Audio opusSound = fixtures::DecodeWithFfmpeg(dir.Path("plain.opus"));
    const struct {
        const char* file;
        const fixtures::Audio& sound;
        double minSnrDb; // lossless: every sample equal
    } cases[] = {{"many.flac", flacSound, 0},
                 {"id3.flac", flacSound, 0},
                 {"many.oga", flacSound, 0},
                 {"many.opus", opusSound, 90}};
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        auto decoder = MakeFfmpegDecoder(dir.Path(c.file).c_str());
        ASSERT_TRUE(decoder && decoder->Open()) << c.file;
        // Minutes before; well under a second now, even in a sanitizer build.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.file;
        const fixtures::Audio ours =
            fixtures::DecodeWithOurDecoder(std::move(decoder), dir.Path("ours.wav"));
        ASSERT_EQ(ours.Frames(), c.sound.Frames()) << c.file;
        if (c.minSnrDb == 0)
            EXPECT_EQ(ours.samples, c.sound.samples) << c.file;
        else
            EXPECT_GE(fixtures::SnrDb(c.sound.samples, ours.samples, 0), c.minSnrDb) << c.file;
    }
}

// The host's stop reaches a decoder still opening its input: the open ends
// as a refusal at the next read, rather than when the input is parsed.
TEST(CDecFfmpeg, StopsOpeningWhenAsked) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string path = dir.Path("a.flac");
    ASSERT_EQ(fixtures::Run("sox -n -r 48000 -c 2 -b 16 '" + path + "' synth 0.5 sine 440"), 0);
    for (const int asksBeforeStop : {0, 1, 2}) {
        int asked = 0;
        auto decoder = MakeFfmpegDecoder(path.c_str());
        ASSERT_NE(decoder, nullptr);
        decoder->StopOpeningWhen([&] { return asked++ >= asksBeforeStop; });
        EXPECT_FALSE(decoder->Open()) << asksBeforeStop;
        EXPECT_GT(asked, asksBeforeStop);
    }
    // Unasked, the same file opens; the factory asks before each decoder.
    EXPECT_NE(OpenDecoderForFile(path, ReadingMode::Extended, [] { return false; }).decoder,
              nullptr);
    EXPECT_EQ(OpenDecoderForFile(path, ReadingMode::Extended, [] { return true; }).decoder,
              nullptr);
}

} // namespace
