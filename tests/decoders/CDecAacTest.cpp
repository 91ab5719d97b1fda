#include "decoders/CDecAac.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "encoders/CEncWav.h"
#include "engine/Result.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"
#include "support/MockBlocks.h"

namespace {

using fixtures::Audio;
using fixtures::ReadBytes;
using fixtures::TempDir;

using fixtures::WriteBytes;

// Overwrites the big-endian 32-bit field `offset` bytes into the first box
// of that type.
void PatchBox(std::string& file, const char* type, size_t offset, uint32_t value) {
    const size_t box = file.find(type);
    ASSERT_NE(box, std::string::npos) << type;
    ASSERT_LE(box + offset + 4, file.size()) << type;
    for (int i = 0; i < 4; ++i)
        file[box + offset + i] = static_cast<char>(value >> (24 - 8 * i));
}

// Our decode, read back as audio through a 16-bit WAV.
Audio DecodeWithUs(const std::string& path, const std::string& wav) {
    return fixtures::DecodeWithUs(std::make_unique<CDecAac>(path.c_str()), wav, 16);
}

// How a fixture is made from the source WAV (in '{in}', out '{out}').
struct Made {
    const char* name;
    const char* extension;
    const char* command;
    int rate;
    int channels;
};

std::string Fill(std::string command, const std::string& in, const std::string& out) {
    const std::pair<std::string, std::string> keys[] = {{"{in}", in}, {"{out}", out}};
    for (const auto& [key, value] : keys)
        for (size_t at; (at = command.find(key)) != std::string::npos;)
            command.replace(at, key.size(), "'" + value + "'");
    return command;
}

class CDecAacAgreesWithFfmpeg : public ::testing::TestWithParam<Made> {};

// Every kind of input decodes to what ffmpeg makes of it, once aligned; the
// whole stream comes out (FAAD2 holds back only its start-up frame). PNS is
// off in every fixture: decoders fill its noise differently.
TEST_P(CDecAacAgreesWithFfmpeg, AfterAlignment) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "faac");
    const Made& made = GetParam();
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    fixtures::WriteWav(wav, fixtures::Sweep(made.rate, made.channels, 3.0));
    const std::string input = dir.Path(std::string("in.") + made.extension);
    ASSERT_EQ(fixtures::Run(Fill(made.command, wav, input) + " >/dev/null 2>&1"), 0)
        << Fill(made.command, wav, input);

    const Audio ours = DecodeWithUs(input, dir.Path("ours.wav"));
    const Audio theirs = fixtures::DecodeWithFfmpeg(input);
    ASSERT_GT(theirs.Frames(), 0u);
    EXPECT_EQ(ours.rate, made.rate);
    // FAAD2 decodes mono as two equal channels.
    ASSERT_EQ(ours.channels, 2);
    for (int c = 0; c < ours.channels; ++c) {
        const auto reference = theirs.Channel(std::min(c, theirs.channels - 1));
        const auto got = ours.Channel(c);
        const int lag = fixtures::BestLagOfStart(reference, got, 3000);
        const double snr = fixtures::SnrDb(reference, got, lag);
        std::printf("[ %s channel %d ] lag %d, SNR against ffmpeg %.1f dB\n", made.name, c, lag,
                    snr);
        EXPECT_GT(snr, 30.0) << "channel " << c;
        // Nothing lost at the end: the lengths differ by the decoders'
        // different handling of the first frame and the edit list only.
        EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(reference.size()), 2048.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CDecAacAgreesWithFfmpeg,
    ::testing::Values(
        // ffmpeg writes the MPEG-4 id, and 1085-byte frames at this rate.
        Made{"AdtsMpeg4Stereo44k", "aac", "ffmpeg -y -i {in} -c:a aac -aac_pns 0 -b:a 256k {out}",
             44100, 2},
        Made{"AdtsMpeg4Mono8k", "aac", "ffmpeg -y -i {in} -c:a aac -aac_pns 0 -b:a 24k {out}", 8000,
             1},
        Made{"AdtsMpeg2Stereo48k", "aac", "faac --pns 0 --mpeg-vers 2 -o {out} {in}", 48000, 2},
        Made{"AdtsMpeg2Mono22k", "aac", "faac --pns 0 --mpeg-vers 2 -o {out} {in}", 22050, 1},
        Made{"AdtsMpeg4Mono16k", "aac", "faac --pns 0 --mpeg-vers 4 -o {out} {in}", 16000, 1},
        Made{"M4aByFaac", "m4a", "faac --pns 0 -o {out} {in}", 44100, 2},
        Made{"M4aByFfmpeg", "m4a", "ffmpeg -y -i {in} -c:a aac -aac_pns 0 -b:a 128k {out}", 32000,
             2},
        // The first track is video; the AAC track behind it is decoded.
        Made{"Mp4VideoFirst", "mp4",
             "ffmpeg -y -f lavfi -i testsrc=size=64x48:rate=10 -i {in} -map 0:v -map 1:a "
             "-c:v mpeg4 -c:a aac -aac_pns 0 -shortest {out}",
             24000, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ADIF: one header, then bare raw data blocks, here the access units of an
// M4A behind an ADIF header with a program config element of our own.
std::string AdifStream(const std::string& accessUnits, uint32_t bitrate, int rateIndex,
                       int channels) {
    std::string bits;
    auto put = [&](uint32_t value, int width) {
        for (int b = width - 1; b >= 0; --b)
            bits += (value >> b) & 1 ? '1' : '0';
    };
    put(0, 1); // no copyright id
    put(0, 2); // original_copy, home
    put(0, 1); // constant bitrate
    put(bitrate, 23);
    put(0, 4);  // one program config element
    put(0, 20); // buffer fullness
    put(0, 4);  // element tag
    put(1, 2);  // LC
    put(static_cast<uint32_t>(rateIndex), 4);
    put(1, 4); // one front element
    put(0, 4); // side
    put(0, 4); // back
    put(0, 2); // LFE
    put(0, 3); // assoc data
    put(0, 4); // valid cc
    put(0, 3); // no mixdowns
    put(channels == 2 ? 1 : 0, 1);
    put(0, 4); // element tag select
    while (bits.size() % 8)
        bits += '0'; // byte alignment
    put(0, 8);       // no comment
    std::string bytes = "ADIF";
    for (size_t i = 0; i < bits.size(); i += 8)
        bytes += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
    return bytes + accessUnits;
}

TEST(CDecAac, AdifAgreesWithTheSameAccessUnitsInMp4) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "faac");
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    const Audio source = fixtures::Sweep(44100, 2, 3.0);
    fixtures::WriteWav(wav, source);
    const std::string m4a = dir.Path("in.m4a");
    const std::string units = dir.Path("units.raw");
    ASSERT_EQ(fixtures::Run("faac --pns 0 -o '" + m4a + "' '" + wav + "' >/dev/null 2>&1"), 0);
    ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -i '" + m4a + "' -map 0:a -c copy -f data '" +
                            units + "'"),
              0);
    const std::string adif = dir.Path("in.aac");
    const std::string stream = AdifStream(ReadBytes(units), 128000, 4, 2);
    WriteBytes(adif, stream);

    CDecAac probe(adif.c_str());
    EXPECT_EQ(probe.GetDuration(),
              static_cast<int>(static_cast<double>(stream.size()) * 8000.0 / 128000));
    const Audio fromAdif = DecodeWithUs(adif, dir.Path("adif.wav"));
    const Audio fromMp4 = DecodeWithUs(m4a, dir.Path("m4a.wav"));
    ASSERT_EQ(fromAdif.channels, 2);
    EXPECT_EQ(fromAdif.rate, 44100);
    EXPECT_EQ(fromAdif.samples, fromMp4.samples);
    const auto left = source.Channel(0);
    const int lag = fixtures::BestLagOfStart(left, fromAdif.Channel(0), 3000);
    EXPECT_GT(fixtures::SnrDb(left, fromAdif.Channel(0), lag), 20.0);
}

// The tag in front of ADTS frames is stepped over: FAAD2 starts on the
// first frame and the whole stream comes out.
TEST(CDecAac, Id3TagBeforeAdts) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "faac");
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    fixtures::WriteWav(wav, fixtures::Sine(44100, 2, 440.0, 2.0));
    const std::string plain = dir.Path("plain.aac");
    ASSERT_EQ(fixtures::Run("faac --pns 0 -o '" + plain + "' '" + wav + "' >/dev/null 2>&1"), 0);
    std::string tag = "ID3\x03";
    tag += std::string("\0\0\0\0\x08\x00", 6); // 1024 bytes of tag body
    tag += std::string(1024, '\0');
    const std::string tagged = dir.Path("tagged.aac");
    WriteBytes(tagged, tag + ReadBytes(plain));

    const Audio expected = DecodeWithUs(plain, dir.Path("plain.wav"));
    const Audio got = DecodeWithUs(tagged, dir.Path("tagged.wav"));
    ASSERT_GT(expected.Frames(), 80000u);
    EXPECT_EQ(got.samples, expected.samples);
    CDecAac probe(tagged.c_str());
    EXPECT_EQ(probe.GetDuration(), 2000);
}

// A stereo stream never swaps or shifts its channels, whatever free
// counts the outputs report.
TEST(CDecAac, ChannelsStayApartUnderAnyFreeCount) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "faac");
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    fixtures::WriteWav(wav, fixtures::Sine(44100, 2, 440.0, 1.0, 0.5, 2000.0));
    const std::string aac = dir.Path("in.aac");
    ASSERT_EQ(fixtures::Run("faac --pns 0 -o '" + aac + "' '" + wav + "' >/dev/null 2>&1"), 0);
    const Audio whole = DecodeWithUs(aac, dir.Path("whole.wav"));

    for (int32_t step : {1, 333, 1023, 1025}) {
        SCOPED_TRACE(step);
        auto decoder = std::make_unique<CDecAac>(aac.c_str());
        ASSERT_TRUE(decoder->Open());
        auto sink = std::make_unique<mocks::MockSink>(2, step);
        mocks::MockSink* received = sink.get();
        SSystem system;
        decoder->out = sink->in = mocks::AddBuffers(system, 2);
        system.AddBlock(std::move(decoder));
        system.AddBlock(std::move(sink));
        system.Execute();
        ASSERT_EQ(received->received[0].size(), whole.Frames());
        for (int c = 0; c < 2; ++c) {
            const auto expected = whole.Channel(c);
            for (size_t i = 0; i < expected.size(); i += 97)
                ASSERT_NEAR(received->received[static_cast<size_t>(c)][i], expected[i], 1.0 / 32768)
                    << "channel " << c << " frame " << i;
        }
    }
}

// The duration rules: raw streams count frames (above); MP4 tracks divide
// the track duration by the time scale (a sample rate's, or one below
// 1000), unless that is off from the sample table's frames by more than a
// factor of two (a damaged time scale, or a time-to-sample delta of 0).
TEST(CDecAac, Mp4DurationFromTheTrackHeader) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "faac");
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    fixtures::WriteWav(wav, fixtures::Sine(44100, 1, 440.0, 10.2));
    const std::string m4a = dir.Path("made.m4a");
    ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -i '" + wav + "' -c:a aac '" + m4a + "'"), 0);
    const std::string made = ReadBytes(m4a);
    const size_t mdhd = made.find("mdhd");
    ASSERT_NE(mdhd, std::string::npos);
    ASSERT_EQ(made[mdhd + 4], 0) << "version 0 header";

    struct Patch {
        const char* box;
        size_t offset;
        uint32_t value;
    };
    // The table's 441 frames of 1024 at 44100 Hz.
    const int tableMs = 10240;
    const struct {
        std::vector<Patch> patches;
        int expectedMs;
    } cases[] = {
        {{{"mdhd", 16, 44100}, {"mdhd", 20, 441000}}, 10000},
        {{{"mdhd", 16, 44100}, {"mdhd", 20, 441044}}, 10000},
        {{{"mdhd", 16, 44100}, {"mdhd", 20, 441045}}, 10001},
        {{{"mdhd", 16, 600}, {"mdhd", 20, 6000}}, 10000},
        {{{"mdhd", 16, 1000}, {"mdhd", 20, 9999}}, 9999},
        {{{"mdhd", 16, 7}, {"mdhd", 20, 70}}, 10000},
        // Damaged time scales: days, or a few samples.
        {{{"mdhd", 16, 1}}, tableMs},
        {{{"mdhd", 16, 4000000000u}}, tableMs},
        {{{"mdhd", 20, 132}}, tableMs},
        // The first time-to-sample delta 0: only the last sample has time.
        {{{"stts", 16, 0}}, tableMs},
    };
    for (const auto& c : cases) {
        std::string patched = made;
        std::string trace;
        for (const Patch& patch : c.patches) {
            PatchBox(patched, patch.box, patch.offset, patch.value);
            trace += std::string(patch.box) + "+" + std::to_string(patch.offset) + "=" +
                     std::to_string(patch.value) + " ";
        }
        SCOPED_TRACE(trace);
        const std::string path = dir.Path("patched.m4a");
        WriteBytes(path, patched);
        CDecAac decoder(path.c_str());
        EXPECT_EQ(decoder.GetDuration(), c.expectedMs);
    }
}

TEST(CDecAac, RefusedInputs) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "faac");
    TempDir dir;
    const std::string wav = dir.Path("six.wav");
    ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -ac 6 '" +
                            wav + "'"),
              0);
    const std::string adts = dir.Path("six.aac");
    const std::string m4a = dir.Path("six.m4a");
    ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -i '" + wav + "' -c:a aac '" + adts + "'"), 0);
    ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -i '" + wav + "' -c:a aac '" + m4a + "'"), 0);
    const std::string video = dir.Path("video.mp4");
    ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 "
                            "-c:v mpeg4 '" +
                            video + "'"),
              0);
    const std::string empty = dir.Path("empty.aac");
    WriteBytes(empty, "");
    const std::string text = dir.Path("text.aac");
    WriteBytes(text, std::string(5000, 'x'));
    const std::string brokenMp4 = dir.Path("broken.m4a");
    WriteBytes(brokenMp4, std::string("\0\0\0\x20"
                                      "ftypM4A ",
                                      12) +
                              std::string(100, '\0'));
    const struct {
        const char* name;
        std::string path;
        ResultCode code;
    } cases[] = {
        {"5.1 ADTS", adts, ResultCode::InvalidHeader},
        {"5.1 MP4", m4a, ResultCode::InvalidHeader},
        {"MP4 without audio", video, ResultCode::InvalidHeader},
        {"empty file", empty, ResultCode::InvalidHeader},
        {"no header", text, ResultCode::InvalidHeader},
        {"MP4 the reader cannot parse", brokenMp4, ResultCode::CannotAccessInput},
        {"missing file", dir.Path("none.aac"), ResultCode::CannotAccessInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDecAac decoder(c.path.c_str());
        EXPECT_FALSE(decoder.Open());
        EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code), ResultMessage(c.code));
        EXPECT_EQ(decoder.GetDuration(), 0);
        // Later calls repeat the refusal.
        EXPECT_FALSE(decoder.Open());
        EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code),
                     ResultMessage(ResultCode::InvalidHeader));
    }
}

// A sample table that places no sample inside the file is refused at the
// start, not decoded into an empty success.
TEST(CDecAac, SampleTablesPointingOutsideTheFileAreRefused) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg");
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    fixtures::WriteWav(wav, fixtures::Sine(44100, 2, 440.0, 1.0));
    const std::string m4a = dir.Path("made.m4a");
    ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -i '" + wav + "' -c:a aac '" + m4a + "'"), 0);
    const std::string made = ReadBytes(m4a);
    const auto size = static_cast<uint32_t>(made.size());
    const struct {
        const char* name;
        const char* box;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"chunk offset at the end", "stco", 12, size},
        {"chunk offset far past the end", "stco", 12, 0xFFFFFFF0u},
        {"first sample as long as the file", "stsz", 16, size},
        {"no samples per chunk", "stsc", 16, 0},
        {"2^32 - 1 samples per chunk", "stsc", 16, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string patched = made;
        PatchBox(patched, c.box, c.offset, c.value);
        const std::string path = dir.Path("patched.m4a");
        WriteBytes(path, patched);
        SetResult(ResultCode::Success);
        CDecAac decoder(path.c_str());
        EXPECT_FALSE(decoder.Open());
        EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code),
                     ResultMessage(ResultCode::InvalidHeader));
        EXPECT_EQ(decoder.GetDuration(), 0);
    }
}

// FAAD2 announces twice the rate for AAC-LC at 24 kHz and below unless the
// track rules SBR out, yet decodes at the stated rate: whoever wrote the
// M4A, it decodes at the source's rate, as long, with the tone where it
// was. Our own files rule SBR out, so FAAD2's own player reads them right.
TEST(CDecAac, LowRateM4aDecodesAtTheSourceRate) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "faac", "faad");
    TempDir dir;
    const struct {
        const char* writer;
        const char* command;
    } writers[] = {
        {"ffmpeg", "ffmpeg -v error -y -i {in} -c:a aac {out}"},
        {"faac", "faac -w -o {out} {in} >/dev/null 2>&1"},
        {"drelvox", "{drelvox} convert {in} {out} --quiet"},
    };
    constexpr double kTone = 700.0;
    constexpr double kSeconds = 2.0;
    for (const int rate : {8000, 11025, 16000, 22050, 24000, 32000}) {
        for (const int channels : {1, 2}) {
            const std::string wav = dir.Path("source.wav");
            fixtures::WriteWav(wav, fixtures::Sine(rate, channels, kTone, kSeconds));
            for (const auto& writer : writers) {
                SCOPED_TRACE(std::string(writer.writer) + ", " + std::to_string(rate) + " Hz, " +
                             std::to_string(channels) + " channels");
                // faac writes no file over another.
                const std::string m4a = dir.Path(std::string(writer.writer) + ".m4a");
                std::filesystem::remove(m4a);
                std::string command = Fill(writer.command, wav, m4a);
                if (const size_t at = command.find("{drelvox}"); at != std::string::npos)
                    command.replace(at, 9, fixtures::CliPath());
                ASSERT_EQ(fixtures::Run(command), 0) << command;

                const Audio got = DecodeWithUs(m4a, dir.Path("back.wav"));
                EXPECT_EQ(got.rate, rate);
                CDecAac probe(m4a.c_str());
                // Track headers count the encoder's first frame too, and
                // the muxer's rounding.
                EXPECT_NEAR(probe.GetDuration(), kSeconds * 1000, 2 * 1024 * 1000.0 / rate);
                EXPECT_NEAR(static_cast<double>(got.Frames()), kSeconds * rate, 1024);
                // The tone's frequency from its zero crossings, away from
                // the edges.
                const auto left = got.Channel(0);
                if (left.size() < static_cast<size_t>(rate))
                    continue;
                int crossings = 0;
                const size_t from = left.size() / 4;
                const size_t to = from + static_cast<size_t>(rate / 2);
                for (size_t i = from + 1; i < to; ++i)
                    crossings += (left[i - 1] < 0) != (left[i] < 0);
                EXPECT_NEAR(crossings, kTone, 4.0) << "crossings in half a second";

                if (std::string(writer.writer) == "drelvox") {
                    std::string info;
                    fixtures::Run("faad -i '" + m4a + "' 2>&1", &info);
                    EXPECT_NE(info.find(" " + std::to_string(rate) + " Hz"), std::string::npos)
                        << info;
                }
            }
        }
    }
}

// Cut or damaged files end cleanly with what decoded before the damage. A
// raw stream opens at its first intact frame; an MP4 file needs its index,
// which faac writes at the end, so a cut one is refused.
TEST(CDecAac, TruncatedAndDamagedFilesEndCleanly) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "faac");
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    fixtures::WriteWav(wav, fixtures::Sine(44100, 2, 440.0, 2.0));
    for (const char* extension : {"aac", "m4a"}) {
        SCOPED_TRACE(extension);
        const std::string whole = dir.Path(std::string("whole.") + extension);
        ASSERT_EQ(fixtures::Run("faac --pns 0 -o '" + whole + "' '" + wav + "' >/dev/null 2>&1"),
                  0);
        const std::string bytes = ReadBytes(whole);
        std::string damaged = bytes;
        for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 200; ++i)
            damaged[i] = static_cast<char>(i * 37);
        const bool mp4 = std::string(extension) == "m4a";
        const struct {
            const char* name;
            std::string content;
            bool opens;
        } inputs[] = {{"cut", bytes.substr(0, bytes.size() * 2 / 3), !mp4},
                      {"damaged", damaged, true}};
        for (const auto& [name, content, opens] : inputs) {
            SCOPED_TRACE(name);
            const std::string path = dir.Path(std::string("bad.") + extension);
            WriteBytes(path, content);
            auto decoder = std::make_unique<CDecAac>(path.c_str());
            ASSERT_EQ(decoder->Open(), opens) << ResultMessage(decoder->OpenStatus().code);
            if (!opens)
                continue;
            const std::string out = dir.Path("bad.wav");
            auto sink = std::make_unique<CEncWav>(out.c_str());
            const WavParams params{decoder->Format().nSamplesPerSec, decoder->Format().nChannels,
                                   16};
            ASSERT_TRUE(sink->Open(params));
            EXPECT_TRUE(RunDirectChain(std::move(decoder), std::move(sink)));
            EXPECT_GT(fixtures::ReadWav(out).Frames(), 20000u);
        }
    }
}

TEST(CDecAac, ProgressFollowsTheInput) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "faac");
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    fixtures::WriteWav(wav, fixtures::Sine(22050, 1, 440.0, 2.0));
    for (const char* extension : {"aac", "m4a"}) {
        SCOPED_TRACE(extension);
        const std::string path = dir.Path(std::string("in.") + extension);
        ASSERT_EQ(fixtures::Run("faac -o '" + path + "' '" + wav + "' >/dev/null 2>&1"), 0);
        auto decoder = std::make_unique<CDecAac>(path.c_str());
        ASSERT_TRUE(decoder->Open());
        CDecAac* running = decoder.get();
        EXPECT_LT(running->GetProgress(), 5);
        std::vector<int> seen;
        auto sink = std::make_unique<mocks::MockSink>(2);
        sink->onStep = [&] { seen.push_back(running->GetProgress()); };
        SSystem system;
        running->out = sink->in = mocks::AddBuffers(system, 2);
        system.AddBlock(std::move(decoder));
        system.AddBlock(std::move(sink));
        system.Execute();
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_GE(seen.back(), 99);
        EXPECT_LE(seen.back(), 100);
    }
}

} // namespace

namespace {

// FAAD2 decodes mono AAC to two equal channels; extended reading gives the
// stream's one channel (the same samples), strict reading keeps the two.
TEST(CDecAacExtended, MonoStreamsReadAsMono) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    ASSERT_EQ(fixtures::Run("cd '" + dir.Path("") +
                            "' && sox -n -r 44100 -c 1 mono.wav synth 0.5 sine 440 && "
                            "sox -n -r 44100 -c 2 stereo.wav synth 0.5 sine 440 sine 660"),
              0);
    const std::string cli = "'" + fixtures::CliPath() + "'";
    const struct {
        const char* file;
        std::string make;
        int channels;
    } cases[] = {
        {"ffmpeg.aac", "ffmpeg -v error -i mono.wav -c:a aac -f adts ffmpeg.aac", 1},
        {"ffmpeg.m4a", "ffmpeg -v error -i mono.wav -c:a aac ffmpeg.m4a", 1},
        {"faac.aac", "faac -o faac.aac mono.wav 2>/dev/null", 1},
        {"ours.aac", cli + " convert mono.wav ours.aac --quiet", 1},
        {"ours.m4a", cli + " convert mono.wav ours.m4a --quiet", 1},
        {"stereo.m4a", "ffmpeg -v error -i stereo.wav -c:a aac stereo.m4a", 2},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(fixtures::Run("cd '" + dir.Path("") + "' && " + c.make), 0) << c.file;
        const std::string path = dir.Path(c.file);
        auto strict = std::make_unique<CDecAac>(path.c_str());
        auto extended = std::make_unique<CDecAac>(path.c_str(), ReadingMode::Extended);
        ASSERT_TRUE(strict->Open()) << c.file;
        ASSERT_TRUE(extended->Open()) << c.file;
        EXPECT_EQ(strict->Format().nChannels, 2) << c.file;
        EXPECT_EQ(extended->Format().nChannels, c.channels) << c.file;
        const Audio two = fixtures::DecodeWithOurDecoder(std::move(strict), dir.Path("two.wav"));
        const Audio read =
            fixtures::DecodeWithOurDecoder(std::move(extended), dir.Path("read.wav"));
        // An edit list ends an M4A's presentation before its padding; these
        // start their presentation where FAAD2's output starts.
        ASSERT_LE(read.Frames(), two.Frames()) << c.file;
        ASSERT_GT(read.Frames(), two.Frames() - 1024) << c.file;
        const auto prefix = [&](int channel) {
            std::vector<float> samples = two.Channel(channel);
            samples.resize(read.Frames());
            return samples;
        };
        EXPECT_EQ(read.Channel(0), prefix(0)) << c.file;
        EXPECT_EQ(read.Channel(c.channels - 1), prefix(c.channels - 1)) << c.file;
    }
}

// Extended reading of M4A files from other encoders: the edit list's
// priming is skipped and its length kept, in step with ffmpeg's decode
// (which skips the priming but, in the FFmpeg we test with, keeps the end
// padding); a file that states neither decodes as ffmpeg decodes it.
TEST(CDecAacExtended, EditListsTrimPrimingAndPadding) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "faac");
    TempDir dir;
    const std::string source = dir.Path("src.wav");
    fixtures::WriteWav(source, fixtures::Sweep(44100, 2, 1.5));
    const size_t sourceFrames = 66150;
    const struct {
        const char* name;
        const char* encode;
        bool trimsEnd; // the file states the source's length
    } cases[] = {
        {"ffmpeg aac", "ffmpeg -v error -y -i {in} -c:a aac {out}", true},
        {"faac", "faac -q 100 -o {out} {in} 2>/dev/null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string m4a = dir.Path(std::string(c.name) + ".m4a");
        ASSERT_EQ(fixtures::Run(Fill(c.encode, source, m4a)), 0);
        const Audio reference = fixtures::DecodeWithFfmpeg(m4a);
        auto decoder = std::make_unique<CDecAac>(m4a.c_str(), ReadingMode::Extended);
        ASSERT_TRUE(decoder->Open());
        const size_t expected = c.trimsEnd ? sourceFrames : reference.Frames();
        if (c.trimsEnd) {
            EXPECT_EQ(decoder->GetDuration(), static_cast<int>(expected * 1000 / 44100));
        }
        const Audio ours = fixtures::DecodeWithOurDecoder(std::move(decoder), dir.Path("o.wav"));
        EXPECT_EQ(ours.Frames(), expected);
        // Judged over the whole file: decoders differ most on the first frames.
        EXPECT_EQ(fixtures::BestLag(reference.Channel(0), ours.Channel(0), 1100), 0);
        EXPECT_GT(fixtures::SnrDb(reference.Channel(0), ours.Channel(0), 0), 30.0);
    }
}

// An M4A without an edit list whose gapless information is only an iTunes
// comment (priming, padding, the source's length) decodes in extended
// reading to the source's length, sample for sample as the same stream does
// under an edit list; strict reading keeps all of it.
TEST(CDecAacExtended, ITunSmpbAloneGivesTheSourcesLength) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "faac");
    TempDir dir;
    const std::string source = dir.Path("src.wav");
    const Audio sweep = fixtures::Sweep(44100, 2, 1.5);
    fixtures::WriteWav(source, sweep);
    const size_t frames = sweep.Frames();
    const size_t priming = 1024; // ffmpeg's AAC encoder
    const size_t padding = (frames + priming + 1023) / 1024 * 1024 + 1024 - frames - priming;
    char smpb[80];
    std::snprintf(smpb, sizeof smpb, " 00000000 %08zX %08zX %016zX 00000000", priming, padding,
                  frames);
    const std::string edited = dir.Path("edited.m4a"), commented = dir.Path("commented.m4a");
    ASSERT_EQ(fixtures::Run(Fill("ffmpeg -v error -y -i {in} -c:a aac {out}", source, edited)), 0);
    ASSERT_EQ(fixtures::Run(Fill("ffmpeg -v error -y -i {in} -c:a aac -use_editlist 0 "
                                 "-movflags +use_metadata_tags -metadata iTunSMPB='" +
                                     std::string(smpb) + "' {out}",
                                 source, commented)),
              0);
    ASSERT_EQ(ReadBytes(commented).find("elst"), std::string::npos);

    const auto decode = [&](const std::string& m4a, ReadingMode reading) {
        auto decoder = std::make_unique<CDecAac>(m4a.c_str(), reading);
        EXPECT_TRUE(decoder->Open());
        return fixtures::DecodeWithOurDecoder(std::move(decoder), dir.Path("out.wav"));
    };
    const Audio ours = decode(commented, ReadingMode::Extended);
    EXPECT_EQ(ours.Frames(), frames);
    EXPECT_EQ(ours.samples, decode(edited, ReadingMode::Extended).samples);
    EXPECT_EQ(fixtures::BestLagOfStart(sweep.Channel(0), ours.Channel(0), 1100), 0);
    EXPECT_GT(decode(commented, ReadingMode::Strict).Frames(), frames);
}

} // namespace
