#include "encoders/CEncWma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "decoders/CDecWav.h"
#include "decoders/CDecWma.h"
#include "engine/Result.h"
#include "framework/SSystem.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"
#include "support/TagProbe.h"
#include "tags/HeaderTagRender.h"
#include "tags/TagReader.h"

// Where the system offers no Windows Media runtime there is nothing to test.
#define SKIP_WITHOUT_WMA_RUNTIME()                                                                 \
    if (!CEncWma(nullptr).IsAvailable())                                                           \
    GTEST_SKIP() << "this system has no Windows Media runtime"

namespace {

using fixtures::Audio;
using fixtures::TempDir;

// A device every write to fails as a full disk does; under Wine the Linux
// one is reached through drive Z:, the Unix root.
#ifdef _WIN32
constexpr const char* kFullDevice = "Z:\\dev\\full";
#else
constexpr const char* kFullDevice = "/dev/full";
#endif

// Source WAV -> our encoder; true when the chain ran without write failures.
// multiPass tells whether the writer refused plain writes.
bool EncodeWithUs(const std::string& wav, const std::string& wma, const WmaParams& params,
                  bool* multiPass, const HeaderTags& tags = {}) {
    auto decoder = std::make_unique<CDecWav>(wav.c_str());
    auto encoder = std::make_unique<CEncWma>(wma.c_str());
    encoder->SetHeaderTags(tags);
    if (!decoder->Open() || !encoder->Open(params)) {
        ADD_FAILURE() << ResultMessage(decoder->OpenStatus().code) << " / "
                      << ResultMessage(encoder->OpenStatus().code);
        return false;
    }
    SSystem graph;
    CEncWma* block = encoder.get();
    BuildDirectChain(graph, std::move(decoder), std::move(encoder));
    graph.Execute();
    *multiPass = block->InMultiPassMode();
    return !block->WriteFailed();
}

struct Probe {
    std::string codec;
    int rate = 0;
    int channels = 0;
    long bitRate = 0;
    double seconds = 0;
};

Probe ProbeFile(const std::string& file) {
    std::string out;
    EXPECT_EQ(fixtures::Run("ffprobe -v error -select_streams a:0 -show_entries "
                            "stream=codec_name,sample_rate,channels,bit_rate:format=duration "
                            "-of default=nw=1 '" +
                                file + "'",
                            &out),
              0);
    Probe probe;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name")
            probe.codec = value;
        else if (key == "sample_rate")
            probe.rate = std::atoi(value.c_str());
        else if (key == "channels")
            probe.channels = std::atoi(value.c_str());
        else if (key == "bit_rate")
            probe.bitRate = std::atol(value.c_str());
        else if (key == "duration")
            probe.seconds = std::atof(value.c_str());
    }
    return probe;
}

struct RoundTripCase {
    const char* name;
    WmaParams params;
};

class CEncWmaRoundTrip : public ::testing::TestWithParam<RoundTripCase> {
  protected:
    // The decode follows the source once aligned, and every source sample
    // reaches the file, the last ones included.
    void ExpectTheSource(const Audio& source, const Audio& decoded, const char* reader) {
        ASSERT_EQ(decoded.channels, source.channels);
        for (int c = 0; c < source.channels; ++c) {
            const auto reference = source.Channel(c);
            const auto channel = decoded.Channel(c);
            const int lag = fixtures::BestLag(reference, channel, 2600);
            const double snr = fixtures::SnrDb(reference, channel, lag);
            EXPECT_GT(snr, 15.0) << reader << ", channel " << c;
            EXPECT_GE(static_cast<int64_t>(channel.size()),
                      static_cast<int64_t>(reference.size()) + lag)
                << reader << ", channel " << c;
            std::printf("[ %s channel %d, %s ] lag %d, SNR against the source %.1f dB\n",
                        GetParam().name, c, reader, lag, snr);
        }
    }
};

// ffprobe reads back what was asked for, and ffmpeg's decode follows the
// source once aligned. With VBR the writer refuses plain writes, so every
// sample goes through the preprocessing passes and is written at the end.
TEST_P(CEncWmaRoundTrip, ReferenceToolsReadItBack) {
    SKIP_WITHOUT_WMA_RUNTIME();
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const WmaParams& params = GetParam().params;
    TempDir dir;
    const double seconds = 2.0;
    const Audio source =
        fixtures::Sweeps(static_cast<int>(params.nSamplesPerSec), params.nChannels, seconds);
    const std::string wav = dir.Path("source.wav");
    fixtures::WriteWav(wav, source);
    const std::string wma = dir.Path("out.wma");
    bool multiPass = false;
    ASSERT_TRUE(EncodeWithUs(wav, wma, params, &multiPass));
    EXPECT_EQ(multiPass, params.bVBR != 0);

    const Probe probe = ProbeFile(wma);
    EXPECT_EQ(probe.codec, "wmav2");
    EXPECT_EQ(probe.rate, static_cast<int>(params.nSamplesPerSec));
    EXPECT_EQ(probe.channels, params.nChannels);
    EXPECT_EQ(probe.bitRate, static_cast<long>(params.nBitrate) * 1000);
    EXPECT_NEAR(probe.seconds, seconds, 0.1);

    ExpectTheSource(source, fixtures::DecodeWithFfmpeg(wma), "ffmpeg");
}

// Our own reader gives back the whole source, close to it, with no
// reference tool (so the Windows build's suite runs it too): the same
// files, the first codec frame lost as a file for the control's hosts has it.
TEST_P(CEncWmaRoundTrip, OurReaderReadsItBack) {
    SKIP_WITHOUT_WMA_RUNTIME();
    const WmaParams& params = GetParam().params;
    TempDir dir;
    const Audio source = fixtures::Sweeps(static_cast<int>(params.nSamplesPerSec),
                                          params.nChannels, 2.0);
    const std::string wav = dir.Path("source.wav");
    fixtures::WriteWav(wav, source);
    const std::string wma = dir.Path("out.wma");
    bool multiPass = false;
    ASSERT_TRUE(EncodeWithUs(wav, wma, params, &multiPass));

    auto decoder = std::make_unique<CDecWma>(wma.c_str());
    ASSERT_TRUE(decoder->Open()) << ResultMessage(decoder->OpenStatus().code);
    EXPECT_EQ(decoder->Format().nSamplesPerSec, params.nSamplesPerSec);
    EXPECT_NEAR(decoder->GetDuration(), 2000, 100);
    ExpectTheSource(source,
                    fixtures::DecodeWithOurDecoder(std::move(decoder), dir.Path("back.wav")),
                    "our reader");
}

INSTANTIATE_TEST_SUITE_P(Formats, CEncWmaRoundTrip,
                         ::testing::Values(RoundTripCase{"Stereo44k128", {44100, 2, 128, 0}},
                                           RoundTripCase{"Mono22k32", {22050, 1, 32, 0}},
                                           RoundTripCase{"Stereo48k192Vbr", {48000, 2, 192, -1}}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A refused start names its reason and leaves an existing output as it was
// (and creates none).
TEST(CEncWma, RefusedStarts) {
    SKIP_WITHOUT_WMA_RUNTIME();
    TempDir dir;
    const std::string existing = dir.Path("keep.wma");
    std::ofstream(existing) << "precious";
    const struct {
        const char* name;
        std::string file;
        WmaParams params;
        ResultCode code;
    } cases[] = {
        {"no format within 1000 bit/s",
         existing,
         {44100, 2, 100, 0},
         ResultCode::ConversionNotPossible},
        {"a rate the codec lacks", existing, {12345, 2, 128, 0}, ResultCode::ConversionNotPossible},
        {"three channels", existing, {44100, 3, 128, 0}, ResultCode::ConversionNotPossible},
        {"VBR at a bit rate it lacks",
         existing,
         {44100, 2, 100, 1},
         ResultCode::ConversionNotPossible},
        {"no name", "", {44100, 2, 128, 0}, ResultCode::CannotAccessOutput},
        {"a folder that is not there",
         dir.Path("none/out.wma"),
         {44100, 2, 128, 0},
         ResultCode::CannotAccessOutput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEncWma encoder(c.file.c_str());
        EXPECT_FALSE(encoder.Open(c.params));
        EXPECT_STREQ(ResultMessage(encoder.OpenStatus().code), ResultMessage(c.code));
        EXPECT_EQ(ReadAll(existing), "precious");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("none")));
}

// The bit rate matches within 1000 bit/s either side, not beyond.
TEST(CEncWma, BitrateMatchesWithinOneKilobit) {
    SKIP_WITHOUT_WMA_RUNTIME();
    TempDir dir;
    for (const auto& [kbps, code] : {std::pair{128u, ResultCode::Success},
                                     {127u, ResultCode::ConversionNotPossible},
                                     {129u, ResultCode::ConversionNotPossible}}) {
        SCOPED_TRACE(kbps);
        CEncWma encoder(dir.Path("out.wma").c_str());
        const WmaParams params{44100, 2, kbps, 0};
        EXPECT_EQ(encoder.Open(params), code == ResultCode::Success);
        EXPECT_STREQ(ResultMessage(encoder.OpenStatus().code), ResultMessage(code));
    }
}

TEST(CEncWma, IsAvailableTouchesNoFile) {
    SKIP_WITHOUT_WMA_RUNTIME();
    TempDir dir;
    const std::string wma = dir.Path("never.wma");
    CEncWma encoder(wma.c_str());
    EXPECT_TRUE(encoder.IsAvailable());
    EXPECT_FALSE(std::filesystem::exists(wma));
    CEncWma nameless(nullptr);
    EXPECT_TRUE(nameless.IsAvailable());
}

// Clicks on every channel at ever wider gaps, the first at frame 0, and a
// length that is no whole number of codec frames.
Audio Clicks(int rate, int channels) {
    const size_t frames = static_cast<size_t>(rate) * 3 / 2 + 7;
    Audio audio{rate, channels, 16, std::vector<float>(frames * static_cast<size_t>(channels))};
    for (size_t i = 0, gap = 1500; i < frames; i += gap, gap += 97)
        for (int c = 0; c < channels; ++c)
            audio.samples[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = 0.8f;
    return audio;
}

// In extended mode the file gives back exactly the source: the codec is
// primed so that its first sample survives the decoder's silent first
// packet, and the header states the length, where our extended reading
// ends. ffmpeg honours the start and the stated duration (which its demuxer
// keeps in milliseconds) but decodes on to the last frame. A file written
// for the control's hosts is as it always was: its first frame is lost.
TEST(CEncWma, ExtendedModeKeepsTheSourcesStartAndLength) {
    SKIP_WITHOUT_WMA_RUNTIME();
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const struct {
        WmaParams params;
        int codecFrame; // what a decoder gives nothing for
    } cases[] = {
        {{44100, 2, 128, 0}, 2048},
        {{22050, 1, 32, 0}, 1024},
        {{8000, 1, 24, 0}, 512},
        {{48000, 2, 192, 1}, 2048},
    };
    for (const auto& c : cases) {
        const WmaParams& p = c.params;
        SCOPED_TRACE(std::to_string(p.nSamplesPerSec) + " Hz, " + std::to_string(p.nChannels) +
                     (p.bVBR ? " ch, VBR" : " ch"));
        TempDir dir;
        const Audio source = Clicks(static_cast<int>(p.nSamplesPerSec), p.nChannels);
        const auto lagOf = [&](const Audio& decoded) {
            return fixtures::BestLagOfStart(source.Channel(0), decoded.Channel(0),
                                            c.codecFrame + 64, 8192);
        };
        const std::string wav = dir.Path("source.wav");
        fixtures::WriteWav(wav, source);
        bool multiPass = false;
        WmaParams extendedParams = p;
        extendedParams.bExtended = 1;
        ASSERT_TRUE(EncodeWithUs(wav, dir.Path("extended.wma"), extendedParams, &multiPass));
        ASSERT_TRUE(EncodeWithUs(wav, dir.Path("strict.wma"), p, &multiPass));

        const std::string extended = dir.Path("extended.wma");
        auto decoder = std::make_unique<CDecWma>(extended.c_str(), ReadingMode::Extended);
        ASSERT_TRUE(decoder->Open());
        const Audio ours = fixtures::DecodeWithOurDecoder(std::move(decoder), dir.Path("ours.wav"));
        EXPECT_EQ(ours.Frames(), source.Frames());
        EXPECT_EQ(lagOf(ours), 0);

        const Audio ffmpeg = fixtures::DecodeWithFfmpeg(extended);
        EXPECT_EQ(lagOf(ffmpeg), 0);
        EXPECT_GE(ffmpeg.Frames(), source.Frames());
        EXPECT_LT(ffmpeg.Frames(), source.Frames() + 2 * static_cast<size_t>(c.codecFrame));
        std::printf("[ %u Hz ] ffmpeg decodes %zu frames of the source's %zu\n", p.nSamplesPerSec,
                    ffmpeg.Frames(), source.Frames());
        const double seconds = static_cast<double>(source.Frames()) / p.nSamplesPerSec;
        EXPECT_NEAR(ProbeFile(extended).seconds, seconds, 0.001);

        EXPECT_EQ(lagOf(fixtures::DecodeWithFfmpeg(dir.Path("strict.wma"))), -c.codecFrame);
    }
}

// The header tags are the file's attributes, written with the stream:
// every field and the cover read back through TagLib (the MIME type ending
// at its NUL, the picture's bytes whole, a large one too), ffprobe finds the
// file clean, and our reader and ffmpeg get the same samples as from the
// file without them, in either mode.
TEST(CEncWma, HeaderTagsAreTheFilesAttributes) {
    SKIP_WITHOUT_WMA_RUNTIME();
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    const Audio source = fixtures::Sweeps(44100, 2, 1.0);
    fixtures::WriteWav(wav, source);
    TagSet tags{.fields = {}, .cover = std::nullopt};
    for (const std::string& field : TagFields())
        tags.fields[field] = field + " \xC3\x86 \xE6\x9D\xB1";
    tags.fields["track"] = "3/12";
    std::string large = "\x89PNG\r\n\x1a\n";
    while (large.size() < 100000) // beyond an Extended Content Description's 16 bits
        large += static_cast<char>(large.size() % 251);
    fixtures::WriteCoverPng(dir.Path("cover.png"));
    const TagPicture covers[] = {
        {std::string("image/png\0tail", 14), fixtures::ReadBytes(dir.Path("cover.png"))},
        {"image/png", large}};
    for (const TagPicture& cover : covers) {
        tags.cover = cover;
        SCOPED_TRACE(std::to_string(cover.data.size()) + "-byte cover");
        for (const uint8_t extended : {uint8_t{0}, uint8_t{1}}) {
            const WmaParams params{44100, 2, 128, 0, extended};
            bool multiPass = false;
            const std::string plain = dir.Path("plain.wma"), tagged = dir.Path("tagged.wma");
            ASSERT_TRUE(EncodeWithUs(wav, plain, params, &multiPass));
            ASSERT_TRUE(EncodeWithUs(wav, tagged, params, &multiPass,
                                     *RenderHeaderTags(TagContainer::Asf, tags)));

            const FileFacts facts = DescribeFile(tagged);
            EXPECT_EQ(facts.tags.fields, tags.fields);
            ASSERT_TRUE(facts.tags.cover);
            EXPECT_EQ(facts.tags.cover->mime, "image/png");
            EXPECT_TRUE(facts.tags.cover->data == cover.data);
            std::string problems;
            EXPECT_EQ(fixtures::Run("ffprobe -v error '" + tagged + "' 2>&1", &problems), 0);
            EXPECT_EQ(problems, "");

            const ReadingMode mode = extended ? ReadingMode::Extended : ReadingMode::Strict;
            auto frames = [&](const std::string& file) {
                return fixtures::DecodeWithUs(std::make_unique<CDecWma>(file.c_str(), mode),
                                              dir.Path("back.wav"))
                    .Frames();
            };
            EXPECT_EQ(frames(tagged), frames(plain));
            if (extended) {
                EXPECT_EQ(frames(tagged), source.Frames());
            }
            EXPECT_EQ(fixtures::DecodeWithFfmpeg(tagged).samples,
                      fixtures::DecodeWithFfmpeg(plain).samples);
        }
    }
}

// A full disk is a write failure, in either mode, not a short file that
// passes for success (nor a crash). The writer buffers 64 KiB: the short
// input fails only at the end, the long one while samples still come.
TEST(CEncWma, WriteFailuresAreRecorded) {
    SKIP_WITHOUT_WMA_RUNTIME();
    if (!std::ifstream(kFullDevice))
        GTEST_SKIP() << "no " << kFullDevice;
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    for (const double seconds : {2.0, 20.0}) {
        fixtures::WriteWav(wav, fixtures::Sweeps(44100, 2, seconds));
        for (const int16_t vbr : {0, 1}) {
            SCOPED_TRACE(std::to_string(seconds) + " s, vbr " + std::to_string(vbr));
            auto decoder = std::make_unique<CDecWav>(wav.c_str());
            ASSERT_TRUE(decoder->Open());
            auto encoder = std::make_unique<CEncWma>(kFullDevice);
            const WmaParams params{44100, 2, 128, vbr};
            ASSERT_TRUE(encoder->Open(params));
            EXPECT_FALSE(RunDirectChain(std::move(decoder), std::move(encoder)));
        }
    }
}

} // namespace
