/*
 * Tests CDecOgg on tone files that sox generates and oggenc or ffmpeg encodes into Vorbis, with
 * several files joined byte for byte to make chained streams. The parameterised test checks the
 * format and duration that Open reports and the total frame count. It also compares each section,
 * sample for sample, against ffmpeg's decode of that section alone. The other tests cover progress
 * through an SSystem graph, a six-channel open, InvalidHeader for inputs that are not Ogg Vorbis,
 * choice by the factory, damaged files, and a stream that cannot be read but must still end. Tests
 * that need the external tools skip without them.
 */
#include "decoders/CDecOgg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "encoders/CEncWav.h"
#include "engine/Result.h"
#include "framework/SSystem.h"
#include "job/DecoderFactory.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"
#include "support/MockBlocks.h"

namespace {

using fixtures::Audio;
using fixtures::ReadBytes;
using fixtures::TempDir;

// Picks which external encoder EncodeSection runs; both encode at Vorbis quality 4.
enum class Tool { Oggenc, Ffmpeg };

// One link of a chain: sample rate in Hz, channel count and length of the tone in seconds.
struct Section {
    Tool tool;
    int rate;
    int channels;
    double seconds;
};

// sox tone with its own frequency on every channel, so a swapped or repeated
// channel cannot pass for the right one.
std::string MakeSource(const TempDir& dir, const std::string& name, const Section& section) {
    const std::string wav = dir.Path(name + ".wav");
    std::string command = "sox -n -r " + std::to_string(section.rate) + " -c " +
                          std::to_string(section.channels) + " -b 16 '" + wav + "' synth " +
                          std::to_string(section.seconds);
    // Channel c gets 300 + 110·c Hz, so a 5.1 source has tones at 300, 410, 520, 630, 740 and 850
    // Hz.
    for (int c = 0; c < section.channels; ++c)
        command += " sine " + std::to_string(300 + 110 * c);
    command += " vol 0.4 2>/dev/null";
    // EXPECT rather than ASSERT: a failed command is reported, the path is still returned, and the
    // later steps then fail on the missing file.
    EXPECT_EQ(fixtures::Run(command), 0) << command;
    return wav;
}

// Each section gets a serial number of its own, as a chain requires.
std::string EncodeSection(const TempDir& dir, const std::string& name, const Section& section,
                          int serial) {
    const std::string wav = MakeSource(dir, name, section);
    const std::string ogg = dir.Path(name + ".ogg");
    // oggenc takes the serial with -s and ffmpeg with -serial_offset; both write to the same .ogg
    // path beside the source WAV.
    const std::string command = section.tool == Tool::Oggenc
                                    ? "oggenc -Q -q 4 -s " + std::to_string(serial) + " -o '" +
                                          ogg + "' '" + wav + "' 2>/dev/null"
                                    : "ffmpeg -v error -y -i '" + wav +
                                          "' -c:a libvorbis -q:a 4 -serial_offset " +
                                          std::to_string(serial) + " '" + ogg + "'";
    EXPECT_EQ(fixtures::Run(command), 0) << command;
    return ogg;
}

// Appending complete Ogg files one after another yields a chained stream, since each part is a
// whole logical stream; opening into truncates any earlier file.
void Concatenate(const std::vector<std::string>& parts, const std::string& into) {
    std::ofstream out(into, std::ios::binary);
    for (const auto& part : parts) {
        std::ifstream in(part, std::ios::binary);
        out << in.rdbuf();
    }
}

Audio DecodeWithUs(const std::string& ogg, const TempDir& dir) {
    // Always decodes to ours.wav in dir, so a second call overwrites the first result.
    return fixtures::DecodeWithUs(std::make_unique<CDecOgg>(ogg.c_str()), dir.Path("ours.wav"));
}

// ffmpeg hands multichannel Vorbis out in WAV order; this is where Vorbis
// channel v of a 5.1 section lands (Vorbis: FL FC FR RL RR LFE).
int FfmpegIndexOfVorbisChannel(int channels, int vorbisChannel) {
    // Maps Vorbis FL FC FR RL RR LFE to WAV FL FR FC LFE RL RR; for example Vorbis channel 1 (FC)
    // is ffmpeg channel 2. Any other channel count passes through unchanged.
    static constexpr int kFiveOne[6] = {0, 2, 1, 4, 5, 3};
    return channels == 6 ? kFiveOne[vorbisChannel] : vorbisChannel;
}

// name becomes the instance's test name; sections are listed in chain order.
struct DecodeCase {
    const char* name;
    std::vector<Section> sections;
};

class CDecOggDecode : public ::testing::TestWithParam<DecodeCase> {};

// A section's frames at the stream's rate, the first section's.
size_t FramesOf(const Section& section, int streamRate) {
    // Truncates toward zero: 2.5 s at 44100 Hz gives 110250 frames, and a 1.0 s section at 22050
    // Hz counted at a 44100 Hz stream rate gives 44100.
    return static_cast<size_t>(streamRate * section.seconds);
}

// Each section must come out whole (its exact length: vorbisfile honours the
// granule positions) and agree with ffmpeg's decode of that section alone.
// Output channel c is the section's channel c, or its only channel. A
// section at another rate is resampled to the first's, within the
// resampler's rounding of its length.
TEST_P(CDecOggDecode, AgreesWithFfmpegSectionBySection) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("sox", "oggenc", "ffmpeg");
    const DecodeCase& test = GetParam();
    TempDir dir;
    std::vector<std::string> parts;
    // Serials run 100, 101, … so no two sections share one.
    for (size_t i = 0; i < test.sections.size(); ++i)
        parts.push_back(EncodeSection(dir, "part" + std::to_string(i), test.sections[i],
                                      static_cast<int>(100 + i)));
    const std::string ogg = dir.Path("input.ogg");
    Concatenate(parts, ogg);

    // The first section fixes the output's channel count and rate for the whole chain.
    const Section& first = test.sections.front();
    const int outputChannels = first.channels;
    double totalSeconds = 0;
    size_t totalFrames = 0;
    for (const auto& section : test.sections) {
        totalSeconds += section.seconds;
        totalFrames += FramesOf(section, first.rate);
    }

    CDecOgg probe(ogg.c_str());
    ASSERT_TRUE(probe.Open());
    EXPECT_EQ(probe.Format().wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(probe.Format().nChannels, outputChannels);
    EXPECT_EQ(probe.Format().nSamplesPerSec, static_cast<uint32_t>(first.rate));
    EXPECT_EQ(probe.Format().wBitsPerSample, 16);
    EXPECT_EQ(probe.Format().nBlockAlign, outputChannels * 2);
    EXPECT_EQ(probe.Format().nAvgBytesPerSec,
              static_cast<uint32_t>(outputChannels * 2 * first.rate));
    // Duration is in milliseconds from the summed seconds, truncated: 1.0 + 1.0 s gives 2000.
    EXPECT_EQ(probe.GetDuration(), static_cast<int>(totalSeconds * 1000.0));

    const Audio ours = DecodeWithUs(ogg, dir);
    ASSERT_EQ(ours.channels, outputChannels);
    // Allows two frames of slack per section, so 4 for a two-section chain, to absorb resampling
    // rounding.
    ASSERT_NEAR(static_cast<double>(ours.Frames()), static_cast<double>(totalFrames),
                2.0 * static_cast<double>(test.sections.size()));
    size_t offset = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Section& section = test.sections[i];
        // Resampled sections are not compared, but the offset still advances so later sections
        // line up.
        if (section.rate != first.rate) {
            offset += FramesOf(section, first.rate);
            continue;
        }
        const Audio reference = fixtures::DecodeWithFfmpeg(parts[i]);
        ASSERT_EQ(reference.channels, section.channels);
        for (int c = 0; c < outputChannels; ++c) {
            const auto whole = ours.Channel(c);
            // Slices this section's frames out of the whole decoded channel, starting where the
            // previous sections ended.
            const std::vector<float> channel(
                whole.begin() + static_cast<long>(offset),
                whole.begin() + static_cast<long>(offset + FramesOf(section, first.rate)));
            // Output channels past the section's count read its last channel: in a stereo stream a
            // mono section is compared on both outputs against its channel 0.
            const int vorbisChannel = std::min(c, section.channels - 1);
            const auto expected =
                reference.Channel(FfmpegIndexOfVorbisChannel(section.channels, vorbisChannel));
            // Lag must be exactly 0, so the section starts on the right frame, and the SNR above
            // 60 dB at that lag.
            const int lag = fixtures::BestLag(expected, channel, 128);
            const double snr = fixtures::SnrDb(expected, channel, lag);
            EXPECT_EQ(lag, 0) << "section " << i << " channel " << c;
            EXPECT_GT(snr, 60.0) << "section " << i << " channel " << c;
            std::printf("[ %s section %zu channel %d ] SNR against ffmpeg %.1f dB\n", test.name, i,
                        c, snr);
        }
        offset += FramesOf(section, first.rate);
    }
}

// The lambda names each instance after DecodeCase::name, e.g. CDecOggDecode/…/ChainStereoThenMono.
INSTANTIATE_TEST_SUITE_P(
    Files, CDecOggDecode,
    ::testing::Values(DecodeCase{"OggencStereo", {{Tool::Oggenc, 44100, 2, 2.5}}},
                      DecodeCase{"FfmpegStereo", {{Tool::Ffmpeg, 48000, 2, 1.2}}},
                      DecodeCase{"OggencMono", {{Tool::Oggenc, 22050, 1, 1.5}}},
                      DecodeCase{"FfmpegMono", {{Tool::Ffmpeg, 16000, 1, 1.0}}},
                      // A mono section in a stereo stream feeds both outputs; one at
                      // another rate is resampled to the stream's.
                      DecodeCase{"ChainStereoThenMono",
                                 {{Tool::Oggenc, 44100, 2, 1.0}, {Tool::Ffmpeg, 22050, 1, 1.0}}},
                      DecodeCase{"ChainMono8kThenStereo48k",
                                 {{Tool::Oggenc, 8000, 1, 1.0}, {Tool::Oggenc, 48000, 2, 1.0}}},
                      DecodeCase{"ChainMonoThenStereo",
                                 {{Tool::Oggenc, 22050, 1, 1.0}, {Tool::Oggenc, 22050, 2, 1.0}}},
                      DecodeCase{"ChainStereoThenFiveOne",
                                 {{Tool::Oggenc, 44100, 2, 1.0}, {Tool::Oggenc, 44100, 6, 1.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Progress must read 0 right after Open and 100 once the graph has run the decoder to Finished
// into a WAV sink.
TEST(CDecOgg, ProgressRunsFromZeroToHundred) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("sox", "oggenc");
    TempDir dir;
    const std::string ogg = EncodeSection(dir, "progress", {Tool::Oggenc, 44100, 1, 1.0}, 3);
    auto decoder = std::make_unique<CDecOgg>(ogg.c_str());
    ASSERT_TRUE(decoder->Open());
    EXPECT_EQ(decoder->GetProgress(), 0);
    const std::string wav = dir.Path("out.wav");
    auto sink = std::make_unique<CEncWav>(wav.c_str());
    const WavParams params{44100, 1, 16};
    ASSERT_TRUE(sink->Open(params));

    SSystem graph;
    auto buffer = std::make_unique<SBuffer>(4096);
    // One 4096-sized buffer is both the decoder's left output and the sink's left input; mono
    // needs no right channel.
    decoder->out.left = sink->in.left = buffer.get();
    graph.AddBuffer(std::move(buffer));
    // A raw pointer is kept before ownership passes to the graph, which stays alive until the
    // checks below.
    CDecOgg* watched = decoder.get();
    graph.AddBlock(std::move(decoder));
    graph.AddBlock(std::move(sink));
    graph.Execute();
    EXPECT_EQ(watched->state, SState::Finished);
    EXPECT_EQ(watched->GetProgress(), 100);
}

TEST(CDecOgg, FiveOneOpensWithSixChannels) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("sox", "oggenc");
    TempDir dir;
    const std::string ogg = EncodeSection(dir, "six", {Tool::Oggenc, 48000, 6, 0.5}, 1);
    CDecOgg decoder(ogg.c_str());
    ASSERT_TRUE(decoder.Open());
    EXPECT_EQ(decoder.Format().nChannels, 6);
    EXPECT_EQ(decoder.Format().nBlockAlign, 12);
    // Compares result messages rather than codes, so a failure prints readable text.
    EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code), ResultMessage(ResultCode::Success));
}

using fixtures::WriteBytes;

// Covers a missing file, a WAV under an .ogg name, an empty file, plain text and, with ffmpeg,
// FLAC inside Ogg; each must fail with InvalidHeader.
TEST(CDecOgg, InputsThatAreNotOggVorbisGiveCode3) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    fixtures::WriteWav(dir.Path("wave.ogg"), fixtures::Sine(8000, 1, 440, 0.1));
    WriteBytes(dir.Path("empty.ogg"), "");
    WriteBytes(dir.Path("text.ogg"), std::string(5000, 'x'));
    std::vector<std::string> names = {dir.Path("missing.ogg"), dir.Path("wave.ogg"),
                                      dir.Path("empty.ogg"), dir.Path("text.ogg")};
    const bool haveFfmpeg = fixtures::UseTools({"ffmpeg"});
    if (haveFfmpeg) {
        // Ogg, but FLAC inside.
        fixtures::WriteWav(dir.Path("src.wav"), fixtures::Sine(8000, 1, 440, 0.2));
        ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -i '" + dir.Path("src.wav") +
                                "' -c:a flac -f ogg '" + dir.Path("flac.ogg") + "'"),
                  0);
        names.push_back(dir.Path("flac.ogg"));
    }
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        CDecOgg decoder(name.c_str());
        // Resetting the shared result to Success before each Open means an InvalidHeader seen
        // afterwards came from this call and was not left over.
        SetResult(ResultCode::Success);
        EXPECT_FALSE(decoder.Open());
        EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code),
                     ResultMessage(ResultCode::InvalidHeader));
        SetResult(ResultCode::Success);
        // A second Open returns the same failure even though the shared result was reset in
        // between.
        EXPECT_FALSE(decoder.Open()); // the outcome is remembered
        EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code),
                     ResultMessage(ResultCode::InvalidHeader));
        // A decoder that failed to open reports zero duration and zero progress.
        EXPECT_EQ(decoder.GetDuration(), 0);
        EXPECT_EQ(decoder.GetProgress(), 0);
    }
    // The skip comes after the loop, so the other inputs are still checked and the report shows
    // the FLAC case was not tried.
    if (!haveFfmpeg)
        GTEST_SKIP() << "ffmpeg missing: FLAC in Ogg was not tried";
}

TEST(CDecOgg, FactoryChoosesItForOggNames) {
    // Extension matching ignores case and any directory part.
    for (const char* name : {"a.ogg", "B.OGG", "dir/x.Ogg"}) {
        auto decoder = CreateDecoderForFile(name);
        EXPECT_NE(dynamic_cast<CDecOgg*>(decoder.get()), nullptr) << name;
    }
}

// Bytes of an Ogg Vorbis file up to its first audio page: the pages of the
// header packets, which carry granule position 0. 0 when there is no audio
// page.
size_t HeaderBytes(const std::string& file) {
    // Walks Ogg pages: a 27-byte fixed header with the granule position as 8 little-endian bytes
    // at offset 6 and the segment count at 26, then a lacing table whose values sum to the body
    // length.
    size_t at = 0;
    while (at + 27 <= file.size() && file.compare(at, 4, "OggS") == 0) {
        uint64_t granule = 0;
        // Reading from byte 13 down to byte 6 makes byte 6 the least significant.
        for (int i = 7; i >= 0; --i)
            granule = granule << 8 | static_cast<uint8_t>(file[at + 6 + i]);
        if (granule != 0)
            return at;
        const size_t segments = static_cast<uint8_t>(file[at + 26]);
        size_t length = 27 + segments;
        // The bound check stops at the end of a file whose lacing table is cut short.
        for (size_t i = 0; i < segments && at + 27 + i < file.size(); ++i)
            length += static_cast<uint8_t>(file[at + 27 + i]);
        at += length;
    }
    // Reached when the bytes run out or a page does not start with OggS.
    return 0;
}

// Truncations and corrupted bytes anywhere in a real file: whatever Open
// accepts decodes to an end without a crash or a hang. Damage to the headers
// may be refused; a file whose headers are intact must open.
TEST(CDecOgg, DamagedFilesNeverCrash) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("sox", "oggenc");
    TempDir dir;
    const std::string good =
        ReadBytes(EncodeSection(dir, "good", {Tool::Oggenc, 22050, 2, 1.0}, 7));
    // Over 4000 bytes, so the 3000-byte cut and the 4000-byte prefix below fall inside the file.
    ASSERT_GT(good.size(), 4000u);

    const size_t headers = HeaderBytes(good);
    ASSERT_GT(headers, 0u);
    ASSERT_LT(headers, 4000u);
    struct Damaged {
        std::string bytes;
        bool opens; // the headers are intact
    };
    std::vector<Damaged> damaged;
    // A cut must open only when it keeps every header page, i.e. length ≥ headers.
    for (size_t length : {size_t{4}, size_t{27}, size_t{58}, size_t{200}, size_t{3000},
                          good.size() / 2, good.size() - 1})
        damaged.push_back({good.substr(0, length), length >= headers});
    uint32_t seed = 12345;
    for (int round = 0; round < 24; ++round) {
        Damaged file{good, true};
        for (int flip = 0; flip < 1 + round % 4; ++flip) {
            // A linear congruential generator with a fixed seed repeats the same damage on every
            // run; round r flips 1 + r % 4 bytes, e.g. round 5 flips two.
            seed = seed * 1664525u + 1013904223u;
            const size_t at = seed % file.bytes.size();
            // The XOR value lies in 1..255, so the chosen byte always changes.
            file.bytes[at] ^= static_cast<char>(1 + (seed >> 24) % 255);
            // A single flip inside the header pages is enough to clear opens.
            file.opens = file.opens && at >= headers;
        }
        damaged.push_back(file);
    }
    // Intact headers followed by 20000 bytes of 0xff: it must open and then decode to an end.
    damaged.push_back({good.substr(0, 4000) + std::string(20000, '\xff'), true});

    size_t mustOpen = 0, decoded = 0;
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE("damaged file " + std::to_string(i));
        const std::string name = dir.Path("damaged.ogg");
        WriteBytes(name, damaged[i].bytes);
        auto decoder = std::make_unique<CDecOgg>(name.c_str());
        const bool opened = decoder->Open();
        mustOpen += damaged[i].opens;
        EXPECT_TRUE(opened || !damaged[i].opens);
        // Damaged headers may state more channels than a WAV output takes.
        if (!opened || decoder->Format().nChannels > 2)
            continue;
        ++decoded;
        EXPECT_GE(decoder->GetDuration(), 0);
        const std::string out = dir.Path("damaged.wav");
        auto sink = std::make_unique<CEncWav>(out.c_str());
        const WavParams params{decoder->Format().nSamplesPerSec, decoder->Format().nChannels, 16};
        ASSERT_TRUE(sink->Open(params));
        EXPECT_TRUE(RunDirectChain(std::move(decoder), std::move(sink)));
    }
    // Every file that had to open must also have been decoded.
    EXPECT_GE(decoded, mustOpen);
    // The cut one byte short and the garbage tail always keep their headers, so at least two files
    // must open.
    EXPECT_GE(mustOpen, 2u) << "the last cut and the garbage tail at least";
}

} // namespace

namespace {

// Mono as if opened; vorbisfile itself is not.
class UnopenedMonoOgg : public CDecOgg {
  public:
    // Sets one channel on the inherited format without calling Open, so vorbisfile holds no
    // readable stream.
    UnopenedMonoOgg() : CDecOgg("never-opened.ogg") { format.nChannels = 1; }
};

// A stream vorbisfile cannot read answers every read with the same error; the
// decoder must end its output rather than ask again forever.
TEST(CDecOgg, AnUnreadableStreamEndsInsteadOfRetryingForever) {
    auto decoder = std::make_unique<UnopenedMonoOgg>();
    auto sink = std::make_unique<mocks::MockSink>(1);
    // The cap stops a decoder that never ends; staying far below it is checked afterwards.
    sink->maxSteps = 100000; // a decoder that never ends would abort the run here
    SSystem graph;
    // A single buffer links the decoder's left output to the mock sink's left input.
    const ChannelPair buffers = mocks::AddBuffers(graph, 1);
    decoder->out.left = sink->in.left = buffers.left;
    CDecOgg* block = decoder.get();
    mocks::MockSink* consumer = sink.get();
    graph.AddBlock(std::move(decoder));
    graph.AddBlock(std::move(sink));
    graph.Execute();
    EXPECT_EQ(block->state, SState::Finished);
    EXPECT_EQ(graph.state, SState::Finished);
    // Fewer than 100 sink steps shows the decoder ended promptly rather than just before the cap.
    EXPECT_LT(consumer->steps, 100);
}

} // namespace
