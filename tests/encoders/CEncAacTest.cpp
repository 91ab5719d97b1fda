/*
 * Tests for the AAC encoder, each writing a file and checking it with outside tools or by its
 * bytes. The Encode helper opens a WAV decoder, builds AacParams from that decoder's format, opens
 * the encoder and runs both through a direct chain. Results are checked in several ways: ffprobe
 * reports the stream and container, ffmpeg and faad decode the audio for comparison with the
 * source, ADTS headers are parsed by hand, and the bit rate is taken from the file size. Refused
 * opens are checked by their result codes and by whether an existing file is left untouched.
 */
#include "encoders/CEncAac.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "decoders/CDecWav.h"
#include "engine/Result.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"
#include "support/JobRig.h"

namespace {

using fixtures::Audio;
using fixtures::ReadBytes;
using fixtures::TempDir;

// The cases cover both bounds and the values past them: 5 and INT32_MIN come out as 10, and 1000
// comes out as 500.
TEST(AacQuantizerQuality, ClampedTo10Through500) {
    const struct {
        int32_t nQuality;
        unsigned long expected;
    } cases[] = {{5, 10}, {10, 10}, {100, 100}, {500, 500}, {1000, 500}, {INT32_MIN, 10}};
    // The quality goes into the failure message, so a wrong case can be told apart from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(AacQuantizerQuality(c.nQuality), c.expected) << c.nQuality;
}

// Returns false if either the WAV decoder or the encoder refuses to open; otherwise it returns
// what RunDirectChain reports. The stream's rate and channels come from the decoder, and kbps is
// passed through unchanged as the fourth AacParams field.
bool Encode(const std::string& wav, const std::string& out, bool mp4, int32_t quality,
            uint32_t kbps = 0) {
    auto decoder = std::make_unique<CDecWav>(wav.c_str());
    if (!decoder->Open())
        return false;
    auto encoder = std::make_unique<CEncAac>(out.c_str(), mp4);
    const AacParams params{decoder->Format().nSamplesPerSec, decoder->Format().nChannels, quality,
                           kbps};
    if (!encoder->Open(params))
        return false;
    return RunDirectChain(std::move(decoder), std::move(encoder));
}

// faad's own output is discarded. If faad exits with a nonzero status, a failure is recorded and
// an empty Audio is returned, so the caller's rate and channel assertions fail instead of reading
// a missing file.
Audio DecodeWithFaad(const std::string& path, const std::string& wav) {
    if (fixtures::Run("faad -q -o '" + wav + "' '" + path + "' >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "faad could not decode " << path;
        return {};
    }
    return fixtures::ReadWav(wav);
}

// The default writer without wrappers prints one key=value line per entry, which is why callers
// search the output for substrings such as "codec_name=aac". Failure is checked with EXPECT, so
// the test goes on with whatever text came back.
std::string Probe(const std::string& path, const std::string& entries) {
    std::string out;
    EXPECT_EQ(fixtures::Run("ffprobe -v error " + entries + " -of default=noprint_wrappers=1 '" +
                                path + "'",
                            &out),
              0);
    return out;
}

// One round-trip case: mp4 picks an .m4a container over a raw .aac stream, with the source's rate
// and channel count.
struct Form {
    const char* name;
    bool mp4;
    int rate;
    int channels;
};

class CEncAacRoundTrip : public ::testing::TestWithParam<Form> {};

// Our file, read back by the reference tools: the stream is what was asked
// for, and both ffmpeg and faad play it in step with the source, as long
// as the source (within a frame), and close to it.
TEST_P(CEncAacRoundTrip, ReferenceToolsReadItBack) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe", "faad");
    const Form& form = GetParam();
    TempDir dir;
    const Audio source = fixtures::Sweep(form.rate, form.channels, 3.0);
    const std::string wav = dir.Path("source.wav");
    const std::string out = dir.Path(form.mp4 ? "out.m4a" : "out.aac");
    fixtures::WriteWav(wav, source);
    ASSERT_TRUE(Encode(wav, out, form.mp4, 100));

    const std::string stream =
        Probe(out, "-show_entries stream=codec_name,profile,sample_rate,channels,time_base");
    EXPECT_NE(stream.find("codec_name=aac"), std::string::npos) << stream;
    EXPECT_NE(stream.find("profile=LC"), std::string::npos) << stream;
    EXPECT_NE(stream.find("sample_rate=" + std::to_string(form.rate)), std::string::npos);
    EXPECT_NE(stream.find("channels=" + std::to_string(form.channels)), std::string::npos);
    const std::string container =
        Probe(out, "-show_entries format=format_name,nb_streams:format_tags=encoder");
    if (form.mp4) {
        EXPECT_NE(stream.find("time_base=1/" + std::to_string(form.rate)), std::string::npos)
            << stream;
        EXPECT_NE(container.find("nb_streams=1"), std::string::npos) << container;
        // faacEncGetVersion fills in FAAC's id string, and the MP4 encoder tag must read "FAAC "
        // followed by that id.
        char* id = nullptr;
        char* copyright = nullptr;
        faacEncGetVersion(&id, &copyright);
        EXPECT_NE(container.find(std::string("TAG:encoder=FAAC ") + id), std::string::npos)
            << container;
    } else {
        EXPECT_NE(container.find("format_name=aac"), std::string::npos) << container;
    }

    // The length may differ by one frame plus 10 ms: at 44100 Hz that is 1024 + 441 = 1465 frames.
    const double frame = 1024.0;
    const double slack = frame + 0.010 * form.rate;
    const Audio byFfmpeg = fixtures::DecodeWithFfmpeg(out);
    Audio byFaad = DecodeWithFaad(out, dir.Path("faad.wav"));
    // Below 32 kHz faad takes every stream for implicit SBR and plays it at
    // twice the rate; every second sample is the stream's own.
    if (form.rate < 32000 && byFaad.rate == 2 * form.rate) {
        // Keeps frames 0, 2, 4, and so on, copying every channel's interleaved sample, so the
        // result is back at the stream's own rate.
        Audio halved{form.rate, byFaad.channels, byFaad.bits, {}};
        for (size_t frame = 0; frame < byFaad.Frames(); frame += 2)
            for (int c = 0; c < byFaad.channels; ++c)
                halved.samples.push_back(byFaad.samples[frame * byFaad.channels + c]);
        byFaad = halved;
    }
    const std::pair<const char*, const Audio*> decodes[] = {{"ffmpeg", &byFfmpeg},
                                                            {"faad", &byFaad}};
    // Only the first form.channels channels are compared, so a decoder that reports more channels
    // still passes.
    for (const auto& [tool, decoded] : decodes) {
        ASSERT_EQ(decoded->rate, form.rate) << tool;
        ASSERT_GE(decoded->channels, form.channels) << tool;
        for (int c = 0; c < form.channels; ++c) {
            const auto expected = source.Channel(c);
            const auto got = decoded->Channel(c);
            // The lag is searched within 4096 frames of the start. It must stay within one frame,
            // and the SNR is measured with the signals aligned at that lag.
            const int lag = fixtures::BestLagOfStart(expected, got, 4096);
            const double snr = fixtures::SnrDb(expected, got, lag);
            std::printf("[ %s %s channel %d ] lag %d, %zu frames for %zu, SNR %.1f dB\n", form.name,
                        tool, c, lag, got.size(), expected.size(), snr);
            EXPECT_LE(std::abs(lag), 1024) << tool;
            EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(expected.size()),
                        slack)
                << tool;
            EXPECT_GT(snr, 20.0) << tool << " channel " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, CEncAacRoundTrip,
                         ::testing::Values(Form{"RawStereo44k", false, 44100, 2},
                                           Form{"RawMono22k", false, 22050, 1},
                                           Form{"Mp4Stereo44k", true, 44100, 2},
                                           Form{"Mp4Mono8k", true, 8000, 1},
                                           Form{"Mp4Stereo48k", true, 48000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A bit rate is the whole stream's average, as `faac -b` takes it (FAAC's
// own setting is per channel): `faac -b 96` lands at 93-103 kbit/s on
// these signals, ADTS headers included.
TEST(CEncAac, BitRateIsTheWholeStreamsAverage) {
    TempDir dir;
    const struct {
        const char* name;
        Audio source;
        uint32_t kbps;
    } cases[] = {
        {"stereo tone", fixtures::Sine(44100, 2, 440.0, 5.0), 96},
        {"stereo noise", fixtures::Noise(44100, 2, 5.0), 96},
        {"mono noise", fixtures::Noise(44100, 1, 5.0), 64},
        {"stereo noise, 48 kHz", fixtures::Noise(48000, 2, 5.0), 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = dir.Path("in.wav"), out = dir.Path("out.aac");
        fixtures::WriteWav(wav, c.source);
        ASSERT_TRUE(Encode(wav, out, false, 100, c.kbps));
        // The source lasts 5 seconds, so kbps = bytes × 8 / 5 / 1000. For example, a 60,000-byte
        // file gives 96 kbit/s. For a 96 kbit/s request the bounds are 86.4 to 105.6.
        const double kbps = static_cast<double>(ReadBytes(out).size()) * 8 / 5.0 / 1000;
        EXPECT_GE(kbps, c.kbps * 0.9);
        EXPECT_LE(kbps, c.kbps * 1.1);
    }
}

// The raw stream is ADTS with the MPEG-2 id; the MP4 track carries bare
// access units, FAAC's decoder configuration and one frame's durations.
TEST(CEncAac, StreamLayout) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe", "faad");
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    const Audio source = fixtures::Sine(22050, 2, 440.0, 1.0);
    fixtures::WriteWav(wav, source);

    const std::string aac = dir.Path("out.aac");
    ASSERT_TRUE(Encode(wav, aac, false, 100));
    const std::string raw = ReadBytes(aac);
    size_t frames = 0;
    // Walks the file from one ADTS header to the next. Byte 0 and the masked byte 1 check the sync
    // word and the zero layer bits, and bit 0x08 is the ID. Bits 5 to 2 of byte 2 hold the
    // sampling-frequency index. The 13-bit frame length is spread over bytes 3 to 5 and counts the
    // header too; for example, bytes 3, 4 and 5 of 0x00, 0x2E, 0x00 give 46 << 3 = 368 bytes.
    for (size_t at = 0; at + 7 <= raw.size(); ++frames) {
        ASSERT_EQ(static_cast<uint8_t>(raw[at]), 0xFF) << "frame " << frames;
        ASSERT_EQ(static_cast<uint8_t>(raw[at + 1]) & 0xF6, 0xF0);
        EXPECT_EQ(raw[at + 1] & 0x08, 0x08) << "MPEG-2 id";
        EXPECT_EQ((raw[at + 2] >> 2) & 15, 7) << "22050 Hz";
        at += static_cast<size_t>((raw[at + 3] & 3) << 11 | static_cast<uint8_t>(raw[at + 4]) << 3 |
                                  static_cast<uint8_t>(raw[at + 5]) >> 5);
    }
    // There must be at least one frame per 1024 source frames: 22050 / 1024 rounds down to 21.
    EXPECT_GE(frames, source.Frames() / 1024);

    const std::string m4a = dir.Path("out.m4a");
    ASSERT_TRUE(Encode(wav, m4a, true, 100));
    std::string packets = Probe(m4a, "-show_entries packet=duration,flags -select_streams a:0");
    std::vector<long> durations;
    size_t keys = 0, count = 0;
    // Each "duration=" gives one packet. The number of "flags=K" matches must equal that count.
    for (size_t at = 0; (at = packets.find("duration=", at)) != std::string::npos; ++at) {
        durations.push_back(std::stol(packets.substr(at + 9)));
        ++count;
    }
    for (size_t at = 0; (at = packets.find("flags=K", at)) != std::string::npos; ++at)
        ++keys;
    ASSERT_GT(durations.size(), 3u);
    EXPECT_EQ(keys, count) << "every sample a sync sample";
    long total = 0;
    // The last two packets may be shorter; every earlier packet must last exactly 1024.
    for (size_t i = 0; i < durations.size(); ++i) {
        if (i + 2 < durations.size()) {
            EXPECT_EQ(durations[i], 1024) << "sample " << i;
        }
        total += durations[i];
    }
    // One frame of delay ahead of the source, then exactly the source.
    EXPECT_EQ(total, static_cast<long>(source.Frames()) + 1024);
    const std::string extradata = Probe(m4a, "-show_entries stream=extradata -show_data");
    EXPECT_NE(extradata.find("1390"), std::string::npos) << "LC, 22050 Hz, stereo: " << extradata;
}

// FAAC pads a short call with silence: the encoder gives it whole frames
// while the input runs, however the producer slices its output.
TEST(CEncAac, ProducerChunksDoNotReachTheEncoder) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe", "faad");
    TempDir dir;
    const Audio source = fixtures::Sweep(16000, 1, 2.0);
    const std::string out = dir.Path("out.aac");
    jobrig::Recording recording;
    // The producer's output is set to slices of 160 frames, far fewer than a 1024-sample frame. If
    // the encoder passed each slice straight to FAAC, the padding silence would pull the SNR below
    // 20 dB.
    auto decoder = std::make_unique<jobrig::ScriptedDecoder>(jobrig::Channels{source.Channel(0)},
                                                             16000, 2000, &recording);
    decoder->chunk = 160;
    auto encoder = std::make_unique<CEncAac>(out.c_str(), false);
    const AacParams params{16000, 1, 100};
    ASSERT_TRUE(encoder->Open(params));
    ASSERT_TRUE(RunDirectChain(std::move(decoder), std::move(encoder)));
    const Audio back = fixtures::DecodeWithFfmpeg(out);
    const auto expected = source.Channel(0);
    const auto got = back.Channel(0);
    const int lag = fixtures::BestLagOfStart(expected, got, 4096);
    EXPECT_GT(fixtures::SnrDb(expected, got, lag), 20.0);
}

// Less than a frame of input comes out through the drain alone.
TEST(CEncAac, ShortInputComesOutThroughTheDrain) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe", "faad");
    for (bool mp4 : {false, true}) {
        SCOPED_TRACE(mp4);
        TempDir dir;
        const std::string wav = dir.Path("short.wav");
        // The tone lasts 500 / 44100 seconds, so the source is exactly 500 frames, less than one
        // frame.
        fixtures::WriteWav(wav, fixtures::Sine(44100, 2, 1000.0, 500.0 / 44100));
        const std::string out = dir.Path(mp4 ? "short.m4a" : "short.aac");
        ASSERT_TRUE(Encode(wav, out, mp4, 100));
        // Two frames are too few for ffmpeg to tell the stream's format.
        const Audio back = DecodeWithFaad(out, dir.Path("short.wav"));
        // At least the 500 source frames must come back, and a peak above 0.2 shows they are the
        // tone, not only silence.
        EXPECT_GE(back.Frames(), 500u);
        float peak = 0;
        for (float x : back.samples)
            peak = std::max(peak, std::abs(x));
        EXPECT_GT(peak, 0.2f);
    }
}

TEST(CEncAac, RefusedStartsLeaveTheOutputAlone) {
    TempDir dir;
    const std::string existing = dir.Path("existing.aac");
    const std::string before = "the user's file";
    std::ofstream(existing, std::ios::binary) << before;
    const struct {
        const char* name;
        std::string file;
        AacParams params;
        ResultCode code;
    } cases[] = {
        {"empty name", "", {44100, 2, 100}, ResultCode::CannotAccessOutput},
        {"missing directory",
         dir.Path("no/such/dir.aac"),
         {44100, 2, 100},
         ResultCode::CannotAccessOutput},
        {"rate AAC cannot state", existing, {44000, 2, 100}, ResultCode::ConversionNotPossible},
        {"zero rate", existing, {0, 2, 100}, ResultCode::ConversionNotPossible},
        {"no channels", existing, {44100, 0, 100}, ResultCode::AacInitFailed},
    };
    for (bool mp4 : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mp4 ? " mp4" : " raw"));
            // The result is reset before each case, so a code left over from an earlier case
            // cannot match by chance. OpenStatus is compared through its message text.
            SetResult(ResultCode::Success);
            CEncAac encoder(c.file.c_str(), mp4);
            EXPECT_FALSE(encoder.Open(c.params));
            EXPECT_STREQ(ResultMessage(encoder.OpenStatus().code), ResultMessage(c.code));
            // The user's file must still hold its original bytes after every refusal, including
            // the cases that name that file as their output.
            EXPECT_EQ(ReadBytes(existing), before);
        }
    }
}

// A host that opens the output in its end event sees a whole file: the
// index is written and the file closed by Finish(), before the graph and
// the encoder are gone.
TEST(CEncAac, OutputIsCompleteWhenFinishReturns) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe", "faad");
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    fixtures::WriteWav(wav, fixtures::Sine(44100, 2, 440.0, 1.0));
    for (bool mp4 : {false, true}) {
        SCOPED_TRACE(mp4);
        const std::string out = dir.Path(mp4 ? "out.m4a" : "out.aac");
        auto decoder = std::make_unique<CDecWav>(wav.c_str());
        ASSERT_TRUE(decoder->Open());
        auto encoder = std::make_unique<CEncAac>(out.c_str(), mp4);
        ASSERT_TRUE(encoder->Open(AacParams{44100, 2, 100}));
        // The graph takes ownership of the decoder and the encoder and stays in scope after
        // Execute. The file is therefore decoded while the encoder still exists, so only work done
        // by Finish() can make it readable.
        SSystem graph;
        BuildDirectChain(graph, std::move(decoder), std::move(encoder));
        graph.Execute();
        // One second at 44100 Hz, give or take 1500 frames for the encoder's delay and padding.
        EXPECT_NEAR(static_cast<double>(fixtures::DecodeWithFfmpeg(out).Frames()), 44100.0, 1500.0);
    }
}

// A full disk must not pass for success, in either form.
TEST(CEncAac, WriteFailuresAreRecorded) {
#ifdef _WIN32
    GTEST_SKIP() << "no full device on Windows";
#endif
    // Writes to /dev/full fail as if the disk were full. The test is skipped where that device
    // cannot be opened.
    if (!std::ifstream("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    fixtures::WriteWav(wav, fixtures::Sine(8000, 1, 440, 0.5));
    for (bool mp4 : {false, true}) {
        SCOPED_TRACE(mp4);
        auto decoder = std::make_unique<CDecWav>(wav.c_str());
        ASSERT_TRUE(decoder->Open());
        auto encoder = std::make_unique<CEncAac>("/dev/full", mp4);
        const AacParams params{8000, 1, 100};
        // Only the MP4 form may be refused at open. A raw stream has to open and then fail during
        // the run.
        if (!encoder->Open(params)) {
            // The MP4 header may already meet the full disk.
            EXPECT_TRUE(mp4);
            EXPECT_STREQ(ResultMessage(encoder->OpenStatus().code),
                         ResultMessage(ResultCode::CannotAccessOutput));
            continue;
        }
        EXPECT_FALSE(RunDirectChain(std::move(decoder), std::move(encoder)));
    }
}

} // namespace
