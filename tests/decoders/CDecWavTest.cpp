/*
 * Exercises the WAV decoder by writing hand-built RIFF files into a temporary directory, then
 * opening, timing or decoding them. Small helpers assemble little-endian fields, chunks, fmt
 * records and the RIFF wrapper. Decode pushes each file through a direct decoder-to-encoder chain
 * into a 32-bit WAV, which is read back as floats for comparison. Strict reading is checked for
 * chunk layouts, sample widths, header rejection, duration clamping and progress. The extended
 * mode, chosen by a constructor argument, is checked for RF64, unset sizes, extensible formats and
 * exact agreement with ffmpeg on files made by sox and ffmpeg.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

#include "decoders/CDecWav.h"
#include "encoders/CEncWav.h"
#include "engine/Result.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"

namespace {

using fixtures::TempDir;

// Splits a value into four bytes, lowest first, as RIFF stores every multi-byte field; each cast
// keeps only the low eight bits of its shift.
std::string U32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}
// The same little-endian layout in two bytes.
std::string U16(uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

// The 32-bit size counts only the payload. An odd payload gets one zero byte that the size does
// not count, so the next chunk starts on an even offset. For example, "abc" becomes 4 + 4 + 3 + 1
// = 12 bytes with a stated size of 3.
std::string Chunk(const std::string& id, const std::string& payload, bool pad = true) {
    std::string chunk = id + U32(static_cast<uint32_t>(payload.size())) + payload;
    if (pad && payload.size() % 2)
        chunk.push_back('\0');
    return chunk;
}

// Lays out the 16-byte fmt record. Block align is bytes per frame, so 2 channels of 16 bits give
// 4, and at 8000 Hz the byte rate is 32000. Widths that are not whole bytes truncate the align,
// for example 4 bits mono gives 0.
std::string Fmt(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1) {
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    return U16(tag) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits);
}

// The RIFF size covers the four-byte "WAVE" form type plus the chunks, hence the added 4.
std::string Riff(const std::string& chunks) {
    return "RIFF" + U32(4 + chunks.size()) + "WAVE" + chunks;
}

// The unsigned cast turns each int16 into its two's-complement bytes.
std::string Pcm16(std::initializer_list<int16_t> values) {
    std::string out;
    for (int16_t v : values)
        out += U16(static_cast<uint16_t>(v));
    return out;
}

// The temporary stream flushes and closes at the end of this statement, so the file is complete
// before the caller opens it.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Decodes through the graph into a 32-bit WAV, which carries the decoder's
// floats exactly for inputs up to 24 bits.
fixtures::Audio Decode(const TempDir& dir, const std::string& input) {
    // A failed Open is reported with the decoder's own status text, but the function still goes on
    // to build and run the chain.
    auto decoder = std::make_unique<CDecWav>(input.c_str());
    EXPECT_TRUE(decoder->Open()) << ResultMessage(decoder->OpenStatus().code);
    const std::string output = dir.Path("decoded.wav");
    auto encoder = std::make_unique<CEncWav>(output.c_str());
    // The output copies the decoder's rate and channel count; 32 bits is the width the comment
    // above relies on.
    WavParams params{decoder->Format().nSamplesPerSec, decoder->Format().nChannels, 32};
    EXPECT_TRUE(encoder->Open(params));
    // Both blocks pass to the chain here, so only the written output file is read afterwards.
    RunDirectChain(std::move(decoder), std::move(encoder));
    return fixtures::ReadWav(output);
}

// Divides by 32768, so -32768 becomes exactly -1.0 and 32767 becomes just under 1.0.
std::vector<float> Floats16(std::initializer_list<int16_t> values) {
    std::vector<float> out;
    for (int16_t v : values)
        out.push_back(static_cast<float>(v) / 32768.0f);
    return out;
}

TEST(CDecWav, WalksChunksInAnyUsualLayout) {
    TempDir dir;
    // Both extremes and zero cover the full range; six values make three stereo frames.
    const std::string samples = Pcm16({100, -100, 32767, -32768, 0, 1});
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"plain", Riff(Chunk("fmt ", Fmt(2, 8000, 16)) + Chunk("data", samples))},
        {"LIST before data", Riff(Chunk("fmt ", Fmt(2, 8000, 16)) + Chunk("LIST", "INFOabcd") +
                                  Chunk("data", samples))},
        {"odd chunk with pad byte",
         Riff(Chunk("fmt ", Fmt(2, 8000, 16)) + Chunk("junk", "abc") + Chunk("data", samples))},
        {"data before fmt", Riff(Chunk("data", samples) + Chunk("fmt ", Fmt(2, 8000, 16)))},
    };
    // Every case reuses one path, replacing the previous file before decoding it.
    for (const auto& c : cases) {
        const std::string path = dir.Path("in.wav");
        WriteFile(path, c.file);
        fixtures::Audio audio = Decode(dir, path);
        EXPECT_EQ(audio.channels, 2) << c.what;
        EXPECT_EQ(audio.samples, Floats16({100, -100, 32767, -32768, 0, 1})) << c.what;
    }
}

TEST(CDecWav, TruncatedDataEndsAtTheLastWholeFrame) {
    TempDir dir;
    const std::string path = dir.Path("short.wav");
    // The data chunk claims 4000 bytes but only 9 follow. That is two stereo 16-bit frames (8
    // bytes) and one stray byte that cannot form a frame, so exactly four samples are expected.
    std::string file =
        Riff(Chunk("fmt ", Fmt(2, 8000, 16)) + "data" + U32(4000) + Pcm16({1, 2, 3, 4}) + "x");
    WriteFile(path, file);
    EXPECT_EQ(Decode(dir, path).samples, Floats16({1, 2, 3, 4}));
}

TEST(CDecWav, ReadsEveryWholeByteWidth) {
    TempDir dir;
    const std::string path = dir.Path("wide.wav");
    const struct {
        uint16_t bits;
        std::string data;
        std::vector<float> expected;
    } cases[] = {
        {8, std::string("\x00\x80\xff", 3), {-1.0f, 0.0f, 127.0f / 128}},
        {24,
         std::string("\x00\x00\x80\xff\xff\x7f\x01\x00\x00", 9),
         {-1.0f, 8388607.0f / 8388608, 1.0f / 8388608}},
        {32, std::string("\x00\x00\x00\x80\x00\x00\x00\x40", 8), {-1.0f, 0.5f}},
    };
    // Each case is a mono file of one width, paired with the floats the decoder must give for
    // those bytes; the 32-bit output carries them unchanged.
    for (const auto& c : cases) {
        WriteFile(path, Riff(Chunk("fmt ", Fmt(1, 8000, c.bits)) + Chunk("data", c.data)));
        EXPECT_EQ(Decode(dir, path).samples, c.expected) << c.bits << " bits";
    }
}

TEST(CDecWav, BadHeadersGiveCode3AndNeverCrash) {
    TempDir dir;
    const std::string good = Riff(Chunk("fmt ", Fmt(1, 8000, 16)) + Chunk("data", Pcm16({1, 2})));
    // A 16-byte fmt record plus a zero extension size makes the 18-byte form, which strict reading
    // must refuse.
    std::string fmt18 = Fmt(1, 8000, 16) + U16(0);
    // The cases named negative carry sizes with the top bit set (0x80000000, 0xFFFFFFF0), and the
    // huge one points far past the few bytes present.
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"not RIFF", "RIFX" + good.substr(4)},
        {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12)},
        {"truncated header", good.substr(0, 30)},
        {"18-byte fmt", Riff(Chunk("fmt ", fmt18) + Chunk("data", Pcm16({1})))},
        {"extensible", Riff(Chunk("fmt ", Fmt(1, 8000, 16, 0xFFFE)) + Chunk("data", Pcm16({1})))},
        {"zero width", Riff(Chunk("fmt ", Fmt(1, 8000, 0)) + Chunk("data", Pcm16({1})))},
        {"width 4", Riff(Chunk("fmt ", Fmt(1, 8000, 4)) + Chunk("data", Pcm16({1})))},
        {"width 12", Riff(Chunk("fmt ", Fmt(1, 8000, 12)) + Chunk("data", Pcm16({1})))},
        {"zero channels", Riff(Chunk("fmt ", Fmt(0, 8000, 16)) + Chunk("data", Pcm16({1})))},
        {"zero rate", Riff(Chunk("fmt ", Fmt(1, 0, 16)) + Chunk("data", Pcm16({1})))},
        {"empty data", Riff(Chunk("fmt ", Fmt(1, 8000, 16)) + Chunk("data", ""))},
        {"negative data size",
         Riff(Chunk("fmt ", Fmt(1, 8000, 16)) + "data" + U32(0x80000000u) + "ab")},
        {"negative chunk size", Riff("LIST" + U32(0xFFFFFFF0u) + Chunk("fmt ", Fmt(1, 8000, 16)))},
        {"huge chunk past the end", Riff("LIST" + U32(0x7FFFFFF0u) + "abcd")},
        {"no data", Riff(Chunk("fmt ", Fmt(1, 8000, 16)))},
        {"no fmt", Riff(Chunk("data", Pcm16({1, 2})))},
    };
    // Every case must fail Open with InvalidHeader, fail again on a second call, and report a zero
    // duration.
    for (const auto& c : cases) {
        const std::string path = dir.Path("bad.wav");
        WriteFile(path, c.file);
        CDecWav decoder(path.c_str());
        // Resets the shared result before each case, so nothing set by an earlier case or test is
        // in place when Open runs.
        SetResult(ResultCode::Success);
        EXPECT_FALSE(decoder.Open()) << c.what;
        EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code),
                     ResultMessage(ResultCode::InvalidHeader))
            << c.what;
        EXPECT_FALSE(decoder.Open()) << c.what << " (second call)";
        EXPECT_EQ(decoder.GetDuration(), 0) << c.what;
    }
}

TEST(CDecWav, MissingFileGivesCode1) {
    // A path in a directory that does not exist and a null name must both give the cannot-access
    // message, compared as text.
    CDecWav missing("/nonexistent/dir/x.wav");
    EXPECT_FALSE(missing.Open());
    EXPECT_STREQ(ResultMessage(missing.OpenStatus().code), "Cannot access input file.");
    CDecWav unnamed(nullptr);
    EXPECT_FALSE(unnamed.Open());
    EXPECT_STREQ(ResultMessage(unnamed.OpenStatus().code), "Cannot access input file.");
}

// Moves the read count past the data chunk, which no real file reaches.
class OverreadWav : public CDecWav {
  public:
    using CDecWav::CDecWav;
    // Sets the protected counters directly, which only a derived class can do, so progress can be
    // tested beyond the data.
    void ReadPastTheEnd(int64_t samples) { samplesRead = totalSamples + samples; }
};

TEST(CDecWav, DurationAndProgress) {
    TempDir dir;
    const std::string path = dir.Path("d.wav");
    const struct {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        size_t bytes;
        int duration;
    } cases[] = {{1, 8000, 8, 8000, 1000},
                 {2, 44100, 16, 176400, 1000},
                 {2, 44100, 16, 4, 0},
                 {1, 8000, 24, 12000 * 3, 1500}};
    for (const auto& c : cases) {
        WriteFile(path, Riff(Chunk("fmt ", Fmt(c.channels, c.rate, c.bits)) +
                             Chunk("data", std::string(c.bytes, '\0'))));
        OverreadWav decoder(path.c_str());
        // GetDuration runs before any Open, so it must open the file itself; the Open that follows
        // must return the same outcome.
        EXPECT_EQ(decoder.GetDuration(), c.duration);
        EXPECT_TRUE(decoder.Open()) << "a second Open repeats the first outcome";
        EXPECT_EQ(decoder.GetProgress(), 0);
        decoder.ReadPastTheEnd(10);
        // Ten samples past the total still give 100, so progress is capped.
        EXPECT_EQ(decoder.GetProgress(), 100);
    }
}

// Headers found by fuzzing: each opens, reports a duration in range and
// decodes what the file holds without fault.
TEST(CDecWav, FuzzedHeadersDecodeSafely) {
    TempDir dir;
    const struct {
        const char* what;
        std::string file;
        int duration;
    } cases[] = {
        // 0x2D0806E4 bytes at 64 Hz last 68 days: more milliseconds than an int holds.
        {"weeks announced", Riff(Chunk("fmt ", Fmt(1, 64, 16)) + "data" + U32(0x2D0806E4u) + "ab"),
         INT32_MAX},
        {"largest data at 1 Hz",
         Riff(Chunk("fmt ", Fmt(1, 1, 8)) + "data" + U32(0x7FFFFFFFu) + "a"), INT32_MAX},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Path("fuzzed.wav");
        WriteFile(path, c.file);
        auto decoder = std::make_unique<CDecWav>(path.c_str());
        // The duration is asked before Open, as in DurationAndProgress.
        EXPECT_EQ(decoder->GetDuration(), c.duration) << c.what;
        ASSERT_TRUE(decoder->Open()) << c.what;
        // Output goes to /dev/null, since only the chain's success is checked.
        auto sink = std::make_unique<CEncWav>("/dev/null");
        WavParams params{decoder->Format().nSamplesPerSec, decoder->Format().nChannels, 16};
        ASSERT_TRUE(sink->Open(params)) << c.what;
        // The chain must succeed although the file holds one or two bytes of the hundreds of
        // millions or more announced.
        EXPECT_TRUE(RunDirectChain(std::move(decoder), std::move(sink))) << c.what;
    }
}

} // namespace

namespace {

// The converter asks an opened decoder for its duration on the worker
// thread; that must leave the host's last result alone.
TEST(CDecWav, DurationOfAnOpenedDecoderReportsNothing) {
    TempDir dir;
    const std::string path = dir.Path("d.wav");
    // 16000 bytes of mono 16-bit audio are 8000 frames at 8000 Hz, so 1000 ms.
    WriteFile(path,
              Riff(Chunk("fmt ", Fmt(1, 8000, 16)) + Chunk("data", std::string(16000, '\0'))));
    CDecWav decoder(path.c_str());
    ASSERT_TRUE(decoder.Open());
    // Setting WriteError first and reading its text afterwards shows that GetDuration on an opened
    // decoder leaves the shared result untouched.
    SetResult(ResultCode::WriteError);
    EXPECT_EQ(decoder.GetDuration(), 1000);
    EXPECT_EQ(GetLastResultText(), "Write error.");
}

} // namespace

// ---- extended reading ------------------------------------------------------

namespace {

fixtures::Audio DecodeExtended(const TempDir& dir, const std::string& input) {
    // Like Decode but in extended mode, decoded through the fixture's own chain.
    auto decoder = std::make_unique<CDecWav>(input.c_str(), ReadingMode::Extended);
    EXPECT_TRUE(decoder->Open()) << ResultMessage(decoder->OpenStatus().code);
    return fixtures::DecodeWithOurDecoder(std::move(decoder), dir.Path("decoded.wav"));
}

// Each variant made by a reference tool from the same 24-bit stereo sweep
// of tones, decoded by us and by ffmpeg: every sample equal.
struct VariantCase {
    const char* name;
    std::string make; // a shell command from src24.wav / src16.wav to v.wav
    uint16_t bits; // what the decoder's format record states: the width
    uint16_t tag = WAVE_FORMAT_PCM; // and the coding, float kept as float
};
// gtest prints a parameter through this, so a failure names the variant instead of dumping its
// fields.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class CDecWavVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(CDecWavVariant, DecodesEverySampleAsFfmpegDoes) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const VariantCase& c = GetParam();
    TempDir dir;
    // Makes 0.3 s of two sines at 8000 Hz in 24-bit stereo plus a 16-bit copy of it; c.make then
    // derives v.wav in the same directory.
    ASSERT_EQ(fixtures::Run("cd '" + dir.Path("") +
                            "' && sox -n -r 8000 -c 2 -b 24 src24.wav synth 0.3 sine 440 sine 660"
                            " && sox src24.wav -b 16 src16.wav && " + c.make),
              0);
    const std::string path = dir.Path("v.wav");
    CDecWav strict(path.c_str());
    CDecWav extended(path.c_str(), ReadingMode::Extended);
    ASSERT_TRUE(extended.Open()) << ResultMessage(extended.OpenStatus().code);
    EXPECT_EQ(extended.Format().wFormatTag, c.tag);
    EXPECT_EQ(extended.Format().wBitsPerSample, c.bits);
    // 0.3 s is 300 ms, whatever the variant's width or container.
    EXPECT_EQ(extended.GetDuration(), 300);

    const fixtures::Audio ours = DecodeExtended(dir, path);
    const fixtures::Audio reference = fixtures::DecodeWithFfmpeg(path);
    ASSERT_EQ(ours.rate, reference.rate);
    ASSERT_EQ(ours.channels, reference.channels);
    ASSERT_EQ(ours.samples.size(), reference.samples.size());
    // Counting mismatches gives one failure line per variant instead of one per sample.
    size_t differing = 0;
    for (size_t i = 0; i < ours.samples.size(); ++i)
        differing += ours.samples[i] != reference.samples[i];
    EXPECT_EQ(differing, 0u);
}

// A-law and mu-law files are expected as 16-bit PCM, while float files keep the float tag with
// their own width. The lambda names each instantiation after its case.
INSTANTIATE_TEST_SUITE_P(
    Table, CDecWavVariant,
    ::testing::Values(
        VariantCase{"Sox24BitExtensible", "cp src24.wav v.wav", 24},
        VariantCase{"Ffmpeg32BitExtensible", "ffmpeg -v error -i src24.wav -c:a pcm_s32le v.wav",
                    32},
        VariantCase{"Ffmpeg8BitExtensible",
                    "ffmpeg -v error -i src16.wav -ar 96000 -c:a pcm_u8 v.wav",
                    8},
        VariantCase{"SoxFloat18ByteFmt", "sox src24.wav -e floating-point -b 32 v.wav", 32,
                    WAVE_FORMAT_IEEE_FLOAT},
        VariantCase{"FfmpegFloatExtensible", "ffmpeg -v error -i src24.wav -c:a pcm_f32le v.wav",
                    32, WAVE_FORMAT_IEEE_FLOAT},
        VariantCase{"FfmpegDoubleExtensible", "ffmpeg -v error -i src24.wav -c:a pcm_f64le v.wav",
                    64, WAVE_FORMAT_IEEE_FLOAT},
        VariantCase{"FfmpegALaw", "ffmpeg -v error -i src16.wav -c:a pcm_alaw v.wav", 16},
        VariantCase{"SoxMuLaw", "sox src16.wav -e u-law v.wav", 16},
        VariantCase{"FfmpegRf64", "ffmpeg -v error -i src16.wav -rf64 always -c:a pcm_s16le v.wav",
                    16}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes a writer never set (it died, or it streamed), or set past the end:
// the data runs to the end of the file, its last whole frame included. The
// control's own reading refuses the first two and reads the third to the
// same end.
TEST(CDecWavExtended, UnsetSizesReadToTheEndOfTheFile) {
    TempDir dir;
    const std::string samples = Pcm16({1, 2, 3, 4, 5, 6}) + "x"; // a torn frame at the end
    const std::string fmt = Chunk("fmt ", Fmt(2, 8000, 16));
    // The ds64 payload holds the RIFF size (8 bytes), the data size as low and high 32-bit halves,
    // a sample count (8 bytes) and a table count. All are zero here, so the data size is unset.
    const std::string ds64 = Chunk("ds64", std::string(8, '\0') + U32(0) + U32(0) +
                                               std::string(8, '\0') + U32(0));
    const struct {
        const char* what;
        std::string file;
        bool strictReads;
    } cases[] = {
        {"unfinished", "RIFF" + U32(0) + "WAVE" + fmt + "data" + U32(0) + samples, false},
        {"streamed", "RIFF" + U32(~0u) + "WAVE" + fmt + "data" + U32(~0u) + samples, false},
        {"past the end", Riff(fmt + "data" + U32(4000) + samples), true},
        {"RF64 unfinished", "RF64" + U32(~0u) + "WAVE" + ds64 + fmt + "data" + U32(~0u) + samples,
         false},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Path("unset.wav");
        WriteFile(path, c.file);
        // Strict Open must match the strictReads column, while extended reading must decode the
        // same six samples in every case, dropping the torn byte.
        EXPECT_EQ(CDecWav(path.c_str()).Open(), c.strictReads) << c.what;
        EXPECT_EQ(DecodeExtended(dir, path).samples, Floats16({1, 2, 3, 4, 5, 6})) << c.what;
    }
}

TEST(CDecWavExtended, Rf64SizesComeFromDs64) {
    TempDir dir;
    const std::string path = dir.Path("sized.rf64");
    // ds64 states 4 data bytes of the 8 that follow: a chunk comes after.
    const std::string ds64 =
        Chunk("ds64", std::string(8, '\0') + U32(4) + U32(0) + std::string(8, '\0') + U32(0));
    // The "LIST" bytes after the data must not become samples: reading stops at the ds64 size, not
    // at the 0xFFFFFFFF in the data header.
    WriteFile(path, "RF64" + U32(~0u) + "WAVE" + ds64 + Chunk("fmt ", Fmt(1, 8000, 16)) + "data" +
                        U32(~0u) + Pcm16({7, 8}) + "LIST");
    EXPECT_EQ(DecodeExtended(dir, path).samples, Floats16({7, 8}));
}

// 16-bit frames of every channel count the chain carries, more of them than
// one ring holds: each sample lands in its own channel, in order.
TEST(CDecWavExtended, SixteenBitFramesOfEveryWidthKeepTheirChannels) {
    TempDir dir;
    const std::string path = dir.Path("wide16.wav");
    constexpr int kFrames = 5000;
    for (uint16_t channels = 1; channels <= 8; ++channels) {
        std::string data;
        std::vector<float> expected;
        for (int frame = 0; frame < kFrames; ++frame)
            for (int channel = 0; channel < channels; ++channel) {
                // Each channel is offset by 4099 and each frame steps by 13, so neighbouring
                // samples differ and a swapped or shifted channel shows. The cast wraps values
                // past 32767; for example, frame 4999 on channel 7 gives 60912, stored as -4624.
                const auto value = static_cast<int16_t>(frame * 13 - 32768 + channel * 4099);
                data += U16(static_cast<uint16_t>(value));
                expected.push_back(static_cast<float>(value) / 32768.0f);
            }
        WriteFile(path, Riff(Chunk("fmt ", Fmt(channels, 8000, 16)) + Chunk("data", data)));
        const fixtures::Audio decoded = DecodeExtended(dir, path);
        EXPECT_EQ(decoded.channels, channels);
        // Comparing with == inside EXPECT_TRUE avoids printing up to 40000 floats when the vectors
        // differ.
        EXPECT_TRUE(decoded.samples == expected) << channels << " channels";
    }
}

 // WAVE_FORMAT_EXTENSIBLE's valid bits: what lies below them is padding.

// WAVE_FORMAT_EXTENSIBLE's valid bits: what lies below them is padding.
TEST(CDecWavExtended, BitsBelowTheValidOnesAreIgnored) {
    TempDir dir;
    const std::string path = dir.Path("valid20.wav");
    const std::string pcmGuidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    // After the 16-byte record comes an extension size of 22: two bytes of valid bits, four of
    // channel mask and sixteen of sub-format GUID. The GUID's first two bytes are the sub-format
    // code 1, followed by the 14-byte tail.
    const std::string extensible =
        Fmt(1, 8000, 24, 0xFFFE) + U16(22) + U16(20) + U32(4) + U16(1) + pcmGuidTail;
    // 0x12345F: 20 valid bits 0x12345, padding 0xF.
    WriteFile(path, Riff(Chunk("fmt ", extensible) + Chunk("data", std::string("\x5F\x34\x12", 3))));
    // Dropping the padding nibble leaves 0x123450, which is still scaled by 2^23 as for a 24-bit
    // container.
    EXPECT_EQ(DecodeExtended(dir, path).samples, std::vector<float>{0x123450 / 8388608.0f});
}

// An empty data chunk at the file's end, what a selection without sound
// writes: no samples, not a bad header (strict reading still refuses it).
TEST(CDecWavExtended, AnEmptyDataChunkHoldsNoSamples) {
    TempDir dir;
    const std::string path = dir.Path("empty.wav");
    WriteFile(path, Riff(Chunk("fmt ", Fmt(2, 8000, 16)) + Chunk("data", "")));
    CDecWav extended(path.c_str(), ReadingMode::Extended);
    // Extended Open must succeed on the empty chunk and keep the stated two channels, with
    // duration 0 and no decoded samples.
    ASSERT_TRUE(extended.Open()) << ResultMessage(extended.OpenStatus().code);
    EXPECT_EQ(extended.Format().nChannels, 2);
    EXPECT_EQ(extended.GetDuration(), 0);
    EXPECT_EQ(DecodeExtended(dir, path).samples.size(), 0u);
}

TEST(CDecWavExtended, StillRefusesWhatItCannotRead) {
    TempDir dir;
    const std::string pcmGuidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    // Builds a 40-byte extensible fmt record from a chosen width, valid bits, sub-format code and
    // GUID tail, so each case can break one field.
    auto extensible = [&](uint16_t bits, uint16_t valid, uint16_t subFormat,
                          const std::string& tail) {
        return Fmt(1, 8000, bits, 0xFFFE) + U16(22) + U16(valid) + U32(4) + U16(subFormat) + tail;
    };
    const std::string data = Chunk("data", Pcm16({1, 2}));
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"ADPCM", Riff(Chunk("fmt ", Fmt(1, 8000, 4, 2)) + data)},
        {"16-bit float", Riff(Chunk("fmt ", Fmt(1, 8000, 16, 3)) + data)},
        {"16-bit A-law", Riff(Chunk("fmt ", Fmt(1, 8000, 16, 6)) + data)},
        {"extensible cut at 18 bytes", Riff(Chunk("fmt ", Fmt(1, 8000, 16, 0xFFFE) + U16(0)) + data)},
        {"unknown sub-format GUID",
         Riff(Chunk("fmt ", extensible(16, 16, 1, std::string(14, '\x01'))) + data)},
        {"more valid bits than the width", Riff(Chunk("fmt ", extensible(16, 17, 1, pcmGuidTail)) + data)},
        {"RF64 without WAVE", "RF64" + U32(~0u) + "AVI " + Chunk("fmt ", Fmt(1, 8000, 16)) + data},
    };
    // Each case must still fail extended Open with InvalidHeader: the wider mode does not accept
    // these codings, GUIDs or contradictory widths.
    for (const auto& c : cases) {
        const std::string path = dir.Path("bad.wav");
        WriteFile(path, c.file);
        CDecWav decoder(path.c_str(), ReadingMode::Extended);
        EXPECT_FALSE(decoder.Open()) << c.what;
        EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code),
                     ResultMessage(ResultCode::InvalidHeader))
            << c.what;
    }
}

} // namespace
