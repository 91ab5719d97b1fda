/*
 * Checks the MMF encoder: its rate and library checks at Open, the error text built from the
 * conversion library's status codes, and whole conversions read back by a SMAF reader and by
 * ffmpeg. InspectedMmf derives from the encoder to expose its mode value and its WAVE image, and
 * to point it at a library folder. Convert runs a graph the test owns, so the encoder can still be
 * inspected after the run. BoxRecorder replaces the platform message-box handler while it lives,
 * so tests can see which boxes appear and when.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "decoders/CDecWav.h"
#include "encoders/CEncMmf.h"
#include "engine/ByteOrder.h"
#include "engine/Result.h"
#include "engine/SampleMath.h"
#include "platform/MessageBox.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"
#include "support/SmafReader.h"

namespace {

using fixtures::TempDir;

// A file that cannot be opened also reads as an empty string, so an empty result cannot tell an
// empty file from a missing one.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The encoder with what it hands WscCnv in view; it looks for the SMAF
// libraries in `libraries` when that is named.
struct InspectedMmf : CEncMmf {
    // An empty folder name leaves the encoder's own library folder in place.
    explicit InspectedMmf(const char* output, std::string libraries = {}) : CEncMmf(output) {
        if (!libraries.empty())
            libraryFolder = std::move(libraries);
    }
    // The mode value Open chose: the rate test expects 0x5002 for ADPCM and 0x5102 for PCM.
    uint32_t DllMode() const { return ulDllMode; }
    // The WAVE image (after Finish()): header and samples.
    const std::vector<int16_t>& WaveImage() const { return image; }
};

// Converts a WAV file in a graph the test owns, so the encoder can still be
// looked at after its Finish(); null when a block refused to open.
InspectedMmf* Convert(SSystem& graph, const std::string& input, const std::string& output,
                      const MmfParams& params) {
    auto decoder = std::make_unique<CDecWav>(input.c_str());
    auto encoder = std::make_unique<InspectedMmf>(output.c_str());
    // On a refusal the graph is never built and nothing runs.
    if (!decoder->Open() || !encoder->Open(params))
        return nullptr;
    // The raw pointer is taken before ownership moves into the graph. It stays usable only while
    // the caller's SSystem lives, which is why the caller passes in the graph.
    InspectedMmf* kept = encoder.get();
    BuildDirectChain(graph, std::move(decoder), std::move(encoder));
    // Execute runs the chain to its end, so the encoder's Finish has run and its image and result
    // can be read.
    graph.Execute();
    return kept;
}

// Records the boxes shown while it lives.
struct BoxRecorder {
    std::vector<std::pair<std::string, std::string>> shown;
    // Every box must be an error with an OK button. It is recorded and answered with IDOK, as a
    // user would answer.
    BoxRecorder() {
        platform::SetMessageBoxHandler(
            [this](const std::string& caption, const std::string& text, uint32_t type) {
                EXPECT_EQ(type, platform::MB_ICONERROR | platform::MB_OK);
                shown.emplace_back(caption, text);
                return platform::IDOK;
            });
    }
    // Resetting the handler on destruction keeps the platform from calling a lambda that captured
    // a destroyed recorder.
    ~BoxRecorder() { platform::SetMessageBoxHandler({}); }
};

// The block's own limits per form (code 8), then what SMAF's wave data
// carries (the library's box, code 21): both before the file is touched.
TEST(CEncMmf, RatesPerFormAreCheckedBeforeTheFileIsTouched) {
    TempDir dir;
    constexpr const char* kAccepted = "Operation completed successfully.";
    constexpr const char* kBlockRefuses = "Conversion of source format is not possible.";
    constexpr const char* kSmafRefuses = "Undetermined error.";
    // The accepted and refused cases bracket the block's limits: ADPCM mono from 4000 to 24000,
    // ADPCM stereo up to 12000, PCM mono up to 12000, PCM stereo accepted at 4000 and refused at
    // 8000. Rates inside these limits can still fail SMAF's own rate check.
    const struct {
        uint32_t rate;
        uint16_t channels, adpcm;
        const char* result;
    } cases[] = {
        {8000, 1, 1, kAccepted},         {16000, 2, 1, kBlockRefuses},
        {8000, 2, 0, kBlockRefuses},     {11025, 1, 0, kAccepted},
        {3999, 1, 1, kBlockRefuses},     {4000, 1, 1, kAccepted},
        {22050, 1, 1, kAccepted},        {24001, 1, 1, kBlockRefuses},
        {11025, 2, 1, kAccepted},        {12001, 2, 1, kBlockRefuses},
        {4000, 2, 0, kAccepted},         {12001, 1, 0, kBlockRefuses},
        {0x80000000, 1, 1, kBlockRefuses}, // negative as a signed rate
        // Within the block's limits, not among SMAF's rates.
        {24000, 1, 1, kSmafRefuses},     {16000, 1, 1, kSmafRefuses},
        {12000, 2, 1, kSmafRefuses},     {12000, 1, 0, kSmafRefuses},
        {6000, 2, 0, kSmafRefuses},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels) + "/" +
                     std::to_string(c.adpcm));
        const std::string path = dir.Path("keep.mmf");
        // The marker content shows whether a refused Open left an existing file alone.
        std::ofstream(path) << "precious";
        BoxRecorder boxes;
        InspectedMmf encoder(path.c_str());
        const MmfParams params{c.rate, c.channels, c.adpcm};
        EXPECT_EQ(encoder.Open(params), c.result == kAccepted);
        EXPECT_STREQ(ResultMessage(encoder.OpenStatus().code), c.result);
        if (c.result == kAccepted) {
            EXPECT_EQ(encoder.DllMode(), c.adpcm ? 0x5002u : 0x5102u);
            // The block takes 16-bit samples in either form. For example, 11025 Hz stereo gives a
            // block align of 4 and 44100 bytes per second.
            EXPECT_EQ(encoder.Format().nBlockAlign, c.channels * 2);
            EXPECT_EQ(encoder.Format().nAvgBytesPerSec, c.rate * c.channels * 2);
            // An accepted Open truncates the output straight away.
            EXPECT_EQ(ReadAll(path), "") << "created empty; filled only by Finish()";
        } else {
            EXPECT_EQ(ReadAll(path), "precious");
        }
        // Only SMAF's rate refusal shows a box. The block's own refusals show none.
        const decltype(boxes.shown) smafBox = {
            {"MMF Encoding Error", "Invalid Sampling Frequency.\r\n"}};
        EXPECT_EQ(boxes.shown, c.result == kSmafRefuses ? smafBox : decltype(boxes.shown){});
    }
}

TEST(CEncMmf, LibraryCheckNamesTheMissingOrBrokenLibrary) {
    // Each case fills a fresh folder with copies of the libraries found beside the built module.
    const std::string built = platform::ModuleDirectory();
    const std::string wsc = smaf::kWscLibrary, converter = smaf::kConverterLibrary;
    // Folder contents: file name -> which built library it is a copy of.
    const struct {
        std::map<std::string, std::string> files;
        const char* result;
    } cases[] = {
        {{}, "Dynamic-link library wscma5.dll was not found."},
        {{{converter, converter}}, "Dynamic-link library wscma5.dll was not found."},
        {{{wsc, wsc}}, "Dynamic-link library CnvMA5SMAF.dll was not found."},
        {{{wsc, converter}, {converter, converter}}, "Library wscma5.dll is corrupted."},
        {{{wsc, wsc}, {converter, converter}}, "Operation completed successfully."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& [name, original] : c.files)
            std::filesystem::copy_file(built + original, dir.Path(name));
        const std::string output = dir.Path("out.mmf");
        const bool complete = c.result == std::string("Operation completed successfully.");
        // Resetting the result first means the check below proves that IsAvailable leaves the
        // result untouched.
        SetResult(ResultCode::Success);
        // A temporary encoder with no output path is enough for the availability check.
        EXPECT_EQ(InspectedMmf(nullptr, dir.Path("")).IsAvailable(), complete) << c.result;
        EXPECT_EQ(GetLastResultText(), "Operation completed successfully.")
            << "the availability test reports nothing";

        InspectedMmf encoder(output.c_str(), dir.Path(""));
        const MmfParams params{8000, 1, 1};
        EXPECT_EQ(encoder.Open(params), complete);
        EXPECT_STREQ(ResultMessage(encoder.OpenStatus().code), c.result);
        // The output file is created only when Open succeeds.
        EXPECT_EQ(std::filesystem::exists(output), complete);
    }
}

// Per these cases, MmfErrorText scans the codes up to the first zero and adds one line ending in
// "\r\n" for each code it knows, skipping unknown ones. It falls back to "Undetermined error."
// when no known code comes before the first zero, even if a known code follows that zero.
TEST(CEncMmf, ErrorTextListsStatusTextsUpToTheFirstZeroCode) {
    const struct {
        std::vector<uint32_t> codes;
        std::string text;
    } cases[] = {
        {{0x5A000106, 0xFA000005, 0, 0x5A000001},
         "RAM size overflow.\r\nInvalid Sampling Frequency.\r\n"},
        {{0x12345678, 0x5A000001, 7}, "Cannot find CnvMA5SMAF.dll.\r\n"},
        {{0x12345678, 1}, "Undetermined error."},
        {{0, 0xFA000005}, "Undetermined error."},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFAF00002}, "Invalid value in ulDllMode.\r\n"},
        {{0xFAF00000, 0x5A000000},
         "Invalid value in CntInfo.\r\n"
         "Cannot convert 8bit WAVE / AIFF file to 4bit ADPCM.\r\n"},
    };
    for (const auto& c : cases) {
        // The array is zeroed so the unlisted slots end the scan.
        uint32_t codes[smaf::kStatusCodes] = {};
        std::copy(c.codes.begin(), c.codes.end(), codes);
        EXPECT_EQ(MmfErrorText(codes), c.text);
    }
}

TEST(CEncMmf, OneSecondOfMonoBecomesA16044ByteImageAndPcmSurvivesIntact) {
    TempDir dir;
    fixtures::WriteWav(dir.Path("in.wav"), fixtures::SpeechLike(8000, 1.0));
    SSystem graph;
    const InspectedMmf* encoder =
        Convert(graph, dir.Path("in.wav"), dir.Path("out.mmf"), MmfParams{8000, 1, 0});
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(encoder->RunFailure(), ResultCode::Success);

    // The image is viewed as bytes so its little-endian header fields can be read.
    const auto* image = reinterpret_cast<const uint8_t*>(encoder->WaveImage().data());
    // One second of mono at 8000 Hz is 8000 × 2 = 16000 data bytes plus a 44-byte header, making
    // 16044. The RIFF size at offset 4 is 16044 − 8 = 16036, and the data size at offset 40 is
    // 16000.
    EXPECT_EQ(encoder->WaveImage().size() * 2, 16044u);
    EXPECT_EQ(LittleEndian32(image + 4), 16036u);
    EXPECT_EQ(LittleEndian32(image + 40), 16000u);

    const fixtures::Smaf smaf = fixtures::ReadSmaf(ReadAll(dir.Path("out.mmf")));
    ASSERT_TRUE(smaf.valid);
    EXPECT_EQ(smaf.Rate(), 8000);
    EXPECT_EQ(smaf.Format(), 0);
    // The samples as the WAV file holds them.
    std::vector<int16_t> expected;
    // The PCM form must carry the WAV file's samples unchanged, so the expected values go through
    // the same FloatToPcm16 conversion.
    for (float sample : fixtures::ReadWav(dir.Path("in.wav")).samples)
        expected.push_back(FloatToPcm16(sample));
    EXPECT_EQ(smaf.Pcm(), expected);
}

TEST(CEncMmf, SpeechInAdpcmReadsBackThroughFfmpeg) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const fixtures::Audio source = fixtures::SpeechLike(8000, 3.0);
    fixtures::WriteWav(dir.Path("in.wav"), source);
    const std::string output = dir.Path("speech.mmf");
    SSystem graph;
    const InspectedMmf* encoder = Convert(graph, dir.Path("in.wav"), output, MmfParams{8000, 1, 1});
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(encoder->RunFailure(), ResultCode::Success);

    std::string probe;
    ASSERT_EQ(fixtures::Run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels"
                            ":format=duration -of default=noprint_wrappers=1 '" +
                                output + "'",
                            &probe),
              0);
    EXPECT_NE(probe.find("codec_name=adpcm_yamaha"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=8000"), std::string::npos) << probe;
    const size_t duration = probe.find("duration=");
    ASSERT_NE(duration, std::string::npos) << probe;
    // "duration=" is 9 characters long, so stod parses the number that follows it.
    EXPECT_NEAR(std::stod(probe.substr(duration + 9)), 3.0, 0.1) << probe;
    const fixtures::Audio decoded = fixtures::DecodeWithFfmpeg(output);
    EXPECT_NEAR(static_cast<double>(decoded.Frames()) / 8000, 3.0, 0.1);
    // The best lag is searched within 64 samples, so a codec delay does not lower the SNR.
    const int lag = fixtures::BestLag(source.samples, decoded.samples, 64);
    const double snr = fixtures::SnrDb(source.samples, decoded.samples, lag);
    // ffmpeg's own Yamaha ADPCM encoder on the same input, for comparison.
    const std::string reference = dir.Path("ffmpeg.mmf");
    ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -i '" + dir.Path("in.wav") + "' -f mmf '" +
                            reference + "'"),
              0);
    const fixtures::Audio theirs = fixtures::DecodeWithFfmpeg(reference);
    const double theirSnr = fixtures::SnrDb(source.samples, theirs.samples,
                                            fixtures::BestLag(source.samples, theirs.samples, 64));
    std::printf("ADPCM speech at 8000 Hz: SNR %.1f dB (lag %d); ffmpeg's encoder %.1f dB\n", snr,
                lag, theirSnr);
    EXPECT_GE(snr, 15.0);
    // The encoder must reach 15 dB and come within 1 dB of ffmpeg's own encoder.
    EXPECT_GE(snr, theirSnr - 1.0);
}

TEST(CEncMmf, AConversionThatWritesNothingEndsTheRunInError) {
    TempDir dir;
    fixtures::WriteSilentWav(dir.Path("empty.wav"), 8000, 1, 1);
    fixtures::WriteWav(dir.Path("in8k.wav"), fixtures::Sine(8000, 1, 440, 0.5));
    const struct {
        const char* input;
        std::string output;
        MmfParams params;
        ResultCode failure;
        const char* box; // null: no box
    } cases[] = {
        // Known only at the end: the input had no samples at all.
        {"empty.wav",
         dir.Path("refused.mmf"),
         {8000, 1, 1},
         ResultCode::Undetermined,
         "Inadequate SMAF file playtime.\r\n"},
        {"in8k.wav", "/dev/full", {8000, 1, 1}, ResultCode::WriteError, nullptr},
    };
    for (const auto& c : cases) {
        // The write-error case is skipped on systems without /dev/full.
        if (c.output == "/dev/full" && !std::filesystem::exists("/dev/full"))
            continue;
        BoxRecorder boxes;
        SSystem graph;
        const InspectedMmf* encoder = Convert(graph, dir.Path(c.input), c.output, c.params);
        ASSERT_NE(encoder, nullptr) << c.input;
        EXPECT_EQ(encoder->RunFailure(), c.failure) << c.input;
        // The run only leaves its box: the host's thread shows it.
        EXPECT_TRUE(boxes.shown.empty());
        if (c.box) {
            EXPECT_EQ(encoder->Notice().caption, "MMF Encoding Error");
            EXPECT_EQ(encoder->Notice().text, c.box);
            // A conversion that produced nothing leaves the output empty.
            EXPECT_EQ(ReadAll(c.output), "");
        } else {
            // A write error leaves no box text, only the WriteError result.
            EXPECT_EQ(encoder->Notice().text, "");
        }
    }
}

} // namespace
