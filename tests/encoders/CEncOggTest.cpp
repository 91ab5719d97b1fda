/*
 * Tests the Ogg Vorbis encoder from several sides: the percent-to-libvorbis quality mapping, a
 * small Ogg page and packet parser that checks the stream structure of written files, and round
 * trips through ffprobe, oggenc, oggdec and vorbiscomment. Further tests cover a conversion with
 * no samples, a job stopped early and closed by Finish(), Open() alone, refused Open() calls and a
 * full disk. Most file checks go through ParseOgg followed by ExpectWellFormedStream, so both
 * helpers must keep pace with whatever layout the encoder writes.
 */
#include "encoders/CEncOgg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <vorbis/vorbisenc.h>

#include "decoders/CDecWav.h"
#include "engine/Result.h"
#include "framework/BlockSteps.h"
#include "framework/SSystem.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"
#include "support/MockBlocks.h"

namespace {

using fixtures::Audio;
using fixtures::ReadBytes;
using fixtures::TempDir;

// The cases cover both ends of the range and values beyond it, down to INT32_MIN; each must land
// in 0..1, with 40 mapping to 0.4.
TEST(VorbisQualityFor, MapsPercentToUnitRangeAndClamps) {
    const struct {
        int32_t nQuality;
        float expected;
    } cases[] = {{0, 0.0f}, {40, 0.4f}, {100, 1.0f}, {-5, 0.0f}, {250, 1.0f}, {INT32_MIN, 0.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(VorbisQualityFor(c.nQuality), c.expected) << c.nQuality;
}

// The Ogg pages of a file and the packets they carry.
struct OggFile {
    // Fields read from each page's fixed header: flags at offset 5 (0x02 beginning of stream, 0x04
    // end of stream), granule position, serial number and page sequence number.
    struct Page {
        uint8_t flags = 0;
        int64_t granule = 0;
        uint32_t serial = 0;
        uint32_t sequence = 0;
    };
    // A packet's bytes are joined from its lacing segments; firstPage and lastPage index into
    // pages for where the packet starts and where it completes.
    struct Packet {
        std::string bytes;
        size_t firstPage = 0;
        size_t lastPage = 0;
    };
    std::vector<Page> pages;
    std::vector<Packet> packets;
    // Set to false once the parser meets a truncated page or one without the capture pattern;
    // pages and packets then hold only what was read before that point.
    bool wellFormed = true;
};

// Builds the value from width bytes, least significant first; for example the bytes 0x10 0x27 with
// width 2 give 0x2710, which is 10000. The caller must ensure at + width fits inside bytes.
uint64_t LittleEndian(const std::string& bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

// Walks the pages back to back: a 27-byte fixed header, a segment table of lacing values, then the
// body. A lacing of 255 means the packet goes on, so lacings 255, 255, 10 make one packet of 520
// bytes. packetOpen carries across pages, so a packet can span several of them.
OggFile ParseOgg(const std::string& bytes) {
    OggFile ogg;
    std::string pending;
    bool packetOpen = false;
    size_t at = 0;
    while (at < bytes.size()) {
        // The fixed header needs 27 bytes, must begin with the capture pattern and must carry
        // stream structure version 0.
        if (bytes.size() - at < 27 || bytes.compare(at, 4, "OggS") != 0 || bytes[at + 4] != 0) {
            ogg.wellFormed = false;
            return ogg;
        }
        OggFile::Page page;
        page.flags = static_cast<uint8_t>(bytes[at + 5]);
        page.granule = static_cast<int64_t>(LittleEndian(bytes, at + 6, 8));
        page.serial = static_cast<uint32_t>(LittleEndian(bytes, at + 14, 4));
        page.sequence = static_cast<uint32_t>(LittleEndian(bytes, at + 18, 4));
        // The segment count sits at offset 26, and the body begins right after that many lacing
        // bytes.
        const size_t segments = static_cast<uint8_t>(bytes[at + 26]);
        size_t body = at + 27 + segments;
        if (body > bytes.size()) {
            ogg.wellFormed = false;
            return ogg;
        }
        // The index is taken before the push so that packets begun on this page can refer to it.
        const size_t pageIndex = ogg.pages.size();
        ogg.pages.push_back(page);
        for (size_t s = 0; s < segments; ++s) {
            const size_t lacing = static_cast<uint8_t>(bytes[at + 27 + s]);
            if (body + lacing > bytes.size()) {
                ogg.wellFormed = false;
                return ogg;
            }
            // Only a segment arriving with no packet open starts a new one; otherwise it continues
            // the packet left open by an earlier segment or page.
            if (!packetOpen) {
                ogg.packets.push_back({{}, pageIndex, pageIndex});
                packetOpen = true;
            }
            ogg.packets.back().bytes.append(bytes, body, lacing);
            body += lacing;
            // Any lacing below 255 closes the packet, so a packet whose length is a multiple of
            // 255 ends with a zero lacing. A packet still open when the data runs out keeps
            // lastPage equal to its first page.
            if (lacing < 255) {
                ogg.packets.back().lastPage = pageIndex;
                packetOpen = false;
            }
        }
        // The next page begins right after this page's body.
        at = body;
    }
    return ogg;
}

// The stream-level promises every file we write keeps: serial number 0 on
// every page, pages in sequence, beginning and end flags on the first and
// last page only, the three headers on pages of their own, and a comment
// header holding only the vendor string.
void ExpectWellFormedStream(const OggFile& ogg) {
    ASSERT_TRUE(ogg.wellFormed);
    ASSERT_GE(ogg.pages.size(), 3u);
    ASSERT_GE(ogg.packets.size(), 3u);
    for (size_t i = 0; i < ogg.pages.size(); ++i) {
        const auto& page = ogg.pages[i];
        EXPECT_EQ(page.serial, 0u) << "page " << i;
        // Sequence numbers must count up from 0 with no gaps, matching each page's index.
        EXPECT_EQ(page.sequence, i);
        EXPECT_EQ((page.flags & 0x02) != 0, i == 0) << "beginning flag on page " << i;
        EXPECT_EQ((page.flags & 0x04) != 0, i + 1 == ogg.pages.size()) << "end flag on page " << i;
    }

    // Header packet types 1, 3 and 5 are the identification, comment and setup headers, and each
    // is followed by the six bytes "vorbis".
    const char headerTypes[3] = {1, 3, 5};
    for (int h = 0; h < 3; ++h) {
        const auto& header = ogg.packets[static_cast<size_t>(h)].bytes;
        ASSERT_GE(header.size(), 7u);
        EXPECT_EQ(header[0], headerTypes[h]);
        EXPECT_EQ(header.compare(1, 6, "vorbis"), 0);
    }
    // The identification header alone on the first page; audio starts on a
    // page after the one that completes the codebooks.
    EXPECT_EQ(ogg.packets[0].lastPage, 0u);
    EXPECT_EQ(ogg.packets[1].firstPage, 1u);
    EXPECT_EQ(ogg.pages[0].granule, 0);
    // Every page up to the one that completes the setup header must carry granule 0, since no
    // audio position exists before the audio starts.
    for (size_t p = 0; p <= ogg.packets[2].lastPage; ++p)
        EXPECT_EQ(ogg.pages[p].granule, 0) << "header page " << p;
    if (ogg.packets.size() > 3) {
        EXPECT_GT(ogg.packets[3].firstPage, ogg.packets[2].lastPage);
    }

    const std::string& comments = ogg.packets[1].bytes;
    // 16 bytes is the smallest possible comment header: 7 bytes of type and "vorbis", a 4-byte
    // vendor length, a 4-byte comment count and the framing byte.
    ASSERT_GE(comments.size(), 16u);
    // Holding only the vendor string means the size is exactly 7 + 4 + vendorLength + 4 + 1; a
    // 34-byte vendor string, for example, gives 50 bytes. Only the first 20 bytes of the vendor
    // string are compared.
    const size_t vendorLength = LittleEndian(comments, 7, 4);
    ASSERT_EQ(comments.size(), 7 + 4 + vendorLength + 4 + 1);
    EXPECT_EQ(comments.compare(11, 20, "Xiph.Org libVorbis I"), 0)
        << comments.substr(11, vendorLength);
    EXPECT_EQ(LittleEndian(comments, 11 + vendorLength, 4), 0u) << "user comments";
    // The comment header's last byte is the framing bit, which must be 1.
    EXPECT_EQ(comments.back(), 1) << "framing bit";
}

// On failure, oggdec's failure is recorded and an empty Audio is returned, so the caller's channel
// and length checks fail as well.
Audio DecodeWithOggdec(const std::string& ogg, const std::string& wav) {
    if (fixtures::Run("oggdec -Q -o '" + wav + "' '" + ogg + "'") != 0) {
        ADD_FAILURE() << "oggdec could not decode " << ogg;
        return {};
    }
    return fixtures::ReadWav(wav);
}

// nQuality is the percent handed to the encoder, and vorbisQuality is the libvorbis value it must
// map to. That value feeds the reference setup and oggenc's -q; minSnrDb is the floor each channel
// must beat.
struct RoundTrip {
    const char* name;
    int32_t nQuality;
    float vorbisQuality;
    int rate;
    int channels;
    double minSnrDb;
};

class CEncOggRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Source WAV -> our encoder -> reference tools. The length must survive
// exactly, the requested quality must reach libvorbis, and the audio must
// come back close to the source.
TEST_P(CEncOggRoundTrip, ReferenceToolsReadItBack) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffprobe", "oggenc", "oggdec", "vorbiscomment");
    const RoundTrip& test = GetParam();
    TempDir dir;
    const Audio source = fixtures::Sine(test.rate, test.channels, 440.0, 2.5, 0.5, 257.0);
    const std::string wav = dir.Path("source.wav");
    const std::string ogg = dir.Path("out.ogg");
    fixtures::WriteWav(wav, source);

    auto decoder = std::make_unique<CDecWav>(wav.c_str());
    ASSERT_TRUE(decoder->Open());
    auto encoder = std::make_unique<CEncOgg>(ogg.c_str());
    const OggParams params{static_cast<uint32_t>(test.rate), static_cast<uint16_t>(test.channels),
                           test.nQuality};
    ASSERT_TRUE(encoder->Open(params));
    EXPECT_STREQ(ResultMessage(encoder->OpenStatus().code), ResultMessage(ResultCode::Success));
    // The encoder states the PCM it takes in: 16-bit interleaved, so stereo at 44100 Hz gives a
    // block align of 4 and 176400 bytes per second.
    EXPECT_EQ(encoder->Format().wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(encoder->Format().nChannels, test.channels);
    EXPECT_EQ(encoder->Format().nSamplesPerSec, static_cast<uint32_t>(test.rate));
    EXPECT_EQ(encoder->Format().wBitsPerSample, 16);
    EXPECT_EQ(encoder->Format().nBlockAlign, test.channels * 2);
    EXPECT_EQ(encoder->Format().nAvgBytesPerSec,
              static_cast<uint32_t>(test.channels * 2 * test.rate));
    ASSERT_TRUE(RunDirectChain(std::move(decoder), std::move(encoder)));

    const OggFile parsed = ParseOgg(ReadBytes(ogg));
    ExpectWellFormedStream(parsed);
    ASSERT_FALSE(parsed.pages.empty());
    // The last granule position must equal the source's frame count, which lets decoders trim
    // padding down to the exact length.
    EXPECT_EQ(parsed.pages.back().granule, static_cast<int64_t>(source.Frames()));

    // The nominal bitrate in the identification header is libvorbis's own
    // figure for the quality it was given.
    vorbis_info expectedSetup;
    // A separate vorbis_info set up by libvorbis at the expected quality supplies the reference
    // bitrate_nominal. In the identification header that field follows the version, channel, rate
    // and maximum-bitrate fields, at offset 20.
    vorbis_info_init(&expectedSetup);
    ASSERT_EQ(vorbis_encode_init_vbr(&expectedSetup, test.channels, test.rate, test.vorbisQuality),
              0);
    const std::string& identification = parsed.packets[0].bytes;
    ASSERT_GE(identification.size(), 24u);
    EXPECT_EQ(static_cast<int32_t>(LittleEndian(identification, 20, 4)),
              expectedSetup.bitrate_nominal);
    // This releases what vorbis_encode_init_vbr allocated in the reference setup.
    vorbis_info_clear(&expectedSetup);

    std::string probe;
    ASSERT_EQ(fixtures::Run("ffprobe -v error -select_streams a:0 -show_entries "
                            "stream=codec_name,sample_rate,channels,duration_ts -of "
                            "default=noprint_wrappers=1 '" +
                                ogg + "'",
                            &probe),
              0);
    EXPECT_NE(probe.find("codec_name=vorbis"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=" + std::to_string(test.rate)), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=" + std::to_string(test.channels)), std::string::npos) << probe;
    EXPECT_NE(probe.find("duration_ts=" + std::to_string(source.Frames())), std::string::npos)
        << probe;

    std::string comments;
    ASSERT_EQ(fixtures::Run("vorbiscomment -l '" + ogg + "'", &comments), 0);
    // With no user comments, vorbiscomment -l prints nothing at all.
    EXPECT_EQ(comments, "");

    // oggenc at the same quality, from the same 16-bit samples, is the
    // yardstick: our file must come back as close to the source as its does.
    const std::string theirs = dir.Path("oggenc.ogg");
    char quality[16];
    // oggenc's -q runs from 0 to 10, ten times the libvorbis scale, so 0.4 becomes "4.0".
    std::snprintf(quality, sizeof quality, "%.1f", test.vorbisQuality * 10.0f);
    ASSERT_EQ(fixtures::Run("oggenc -Q -q " + std::string(quality) + " -o '" + theirs + "' '" +
                            wav + "'"),
              0);
    const Audio back = DecodeWithOggdec(ogg, dir.Path("ours.wav"));
    const Audio reference = DecodeWithOggdec(theirs, dir.Path("theirs.wav"));
    ASSERT_EQ(back.channels, test.channels);
    EXPECT_EQ(back.rate, test.rate);
    EXPECT_EQ(back.Frames(), source.Frames());
    for (int c = 0; c < test.channels; ++c) {
        const auto expected = source.Channel(c);
        const auto got = back.Channel(c);
        // The best lag is searched within 128 frames and must come out as 0, which means our file
        // does not shift the audio. oggenc's decode is compared at lag 0 directly.
        const int lag = fixtures::BestLag(expected, got, 128);
        const double snr = fixtures::SnrDb(expected, got, lag);
        const double oggencSnr = fixtures::SnrDb(expected, reference.Channel(c), 0);
        EXPECT_EQ(lag, 0) << "channel " << c;
        EXPECT_GT(snr, test.minSnrDb) << "channel " << c;
        // Besides the fixed floor, our SNR may trail oggenc's by less than 1 dB.
        EXPECT_GT(snr, oggencSnr - 1.0) << "channel " << c;
        std::printf("[ %s channel %d ] SNR against the source %.1f dB (oggenc %.1f dB)\n",
                    test.name, c, snr, oggencSnr);
    }
}

// OverRangeMono8k passes 250 percent, which must clamp to libvorbis quality 1.0, as its
// vorbisQuality states.
INSTANTIATE_TEST_SUITE_P(Qualities, CEncOggRoundTrip,
                         ::testing::Values(RoundTrip{"Q0Stereo44k", 0, 0.0f, 44100, 2, 15.0},
                                           RoundTrip{"Q40Stereo44k", 40, 0.4f, 44100, 2, 25.0},
                                           RoundTrip{"Q40Mono22k", 40, 0.4f, 22050, 1, 25.0},
                                           RoundTrip{"Q100Stereo48k", 100, 1.0f, 48000, 2, 30.0},
                                           RoundTrip{"OverRangeMono8k", 250, 1.0f, 8000, 1, 20.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A producer that ends at once, as a decoder that was never opened does: a
// conversion with no samples.
class EmptySource : public CDecoder {
  public:
    // Step() produces nothing, GetProgress() reports 100 and GetDuration() reports 0; the format
    // is set only so the chain has a PCM layout to match.
    explicit EmptySource(uint16_t channels) : CDecoder("") {
        format = {WAVE_FORMAT_PCM,
                  channels,
                  44100,
                  44100u * channels * 2u,
                  static_cast<uint16_t>(channels * 2),
                  16,
                  0};
    }
    void Step() override {}
    int GetProgress() override { return 100; }
    int GetDuration() override { return 0; }
};

TEST(CEncOgg, NoSamplesStillEndsTheStream) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
        SCOPED_TRACE(channels);
        TempDir dir;
        const std::string ogg = dir.Path("empty.ogg");
        auto encoder = std::make_unique<CEncOgg>(ogg.c_str());
        const OggParams params{44100, channels, 40};
        ASSERT_TRUE(encoder->Open(params));
        ASSERT_TRUE(RunDirectChain(std::make_unique<EmptySource>(channels), std::move(encoder)));

        const OggFile parsed = ParseOgg(ReadBytes(ogg));
        ExpectWellFormedStream(parsed);
        // A page after the one completing the setup header must exist; here it carries the end of
        // the stream and a granule of 0.
        ASSERT_GT(parsed.pages.size(), parsed.packets[2].lastPage + 1)
            << "the end of the stream was never written";
        EXPECT_EQ(parsed.pages.back().granule, 0);
        if (fixtures::UseTools({"ffprobe"})) {
            EXPECT_EQ(fixtures::Run("ffprobe -v error '" + ogg + "' >/dev/null 2>&1"), 0);
        }
        if (fixtures::UseTools({"oggdec"})) {
            const std::string wav = dir.Path("empty.wav");
            EXPECT_EQ(fixtures::Run("oggdec -Q -o '" + wav + "' '" + ogg + "' 2>/dev/null"), 0);
            EXPECT_EQ(fixtures::ReadWav(wav).Frames(), 0u);
        }
    }
}

// A job stopped before its input ended gets its end-of-stream page from
// Finish(): a stream stopped at once, or after some audio, is a complete
// file the reference tools read.
TEST(CEncOgg, FinishEndsAStreamStoppedEarly) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    // Stopping at 0 frames ends the stream before any audio, and 20000 ends it after some. The
    // 60-second source at 8000 Hz holds 480000 frames, so the producer is never near its own end.
    for (const size_t frames : {size_t{0}, size_t{20000}}) {
        SCOPED_TRACE(frames);
        const std::string ogg = dir.Path("stopped.ogg");
        size_t fed = 0;
        {
            SSystem system;
            auto encoder = std::make_unique<CEncOgg>(ogg.c_str());
            const OggParams params{8000, 1, 40};
            ASSERT_TRUE(encoder->Open(params));
            // Samples without an end: the producer would go on.
            auto source = std::make_unique<mocks::MockSource>(
                mocks::Channels{fixtures::Sine(8000, 1, 440, 60.0).samples});
            // The producer's output and the encoder's input are set to the same buffers, so
            // samples pass straight from one to the other.
            source->out = encoder->in = mocks::AddBuffers(system, 1);
            mocks::MockSource* producer = source.get();
            CEncOgg* sink = encoder.get();
            system.AddBlock(std::move(source));
            system.AddBlock(std::move(encoder));
            system.Reset();
            // The blocks are stepped by hand, alternating producer and encoder. The loop may
            // overshoot frames, so fed records the count actually written; with 0 the loop never
            // runs.
            while (producer->written < frames) {
                producer->Process();
                sink->Process();
            }
            fed = producer->written;
            // Finish() is called explicitly while the system still exists; it alone must write the
            // end-of-stream page.
            sink->Finish();
        }
        const OggFile parsed = ParseOgg(ReadBytes(ogg));
        ExpectWellFormedStream(parsed);
        EXPECT_NE(parsed.pages.back().flags & 0x04, 0) << "no end-of-stream page";
        std::string problems;
        EXPECT_EQ(fixtures::Run("ffprobe -v error '" + ogg + "' 2>&1", &problems), 0);
        EXPECT_EQ(problems, "");
        // The final granule position must match exactly the frames the producer wrote.
        EXPECT_EQ(parsed.pages.back().granule, static_cast<int64_t>(fed)) << "every sample fed";
    }
}

// Open() alone puts the three headers on disk and nothing else.
TEST(CEncOgg, OpenWritesOnlyTheHeaderPages) {
    TempDir dir;
    const std::string ogg = dir.Path("headers.ogg");
    {
        CEncOgg encoder(ogg.c_str());
        const OggParams params{44100, 2, 40};
        // The encoder is destroyed at the end of this scope, before the file is read back.
        ASSERT_TRUE(encoder.Open(params));
    }
    const OggFile parsed = ParseOgg(ReadBytes(ogg));
    ASSERT_TRUE(parsed.wellFormed);
    ASSERT_EQ(parsed.packets.size(), 3u);
    // The pages stop at the one completing the setup header, and none of them may carry the
    // end-of-stream flag.
    EXPECT_EQ(parsed.pages.size(), parsed.packets[2].lastPage + 1);
    for (const auto& page : parsed.pages)
        EXPECT_EQ(page.flags & 0x04, 0) << "no end of stream before any audio";
}

TEST(CEncOgg, OpenFailures) {
    TempDir dir;
    const std::string out = dir.Path("out.ogg");
    const struct {
        const char* name;
        std::string file;
        OggParams params;
        ResultCode code;
    } cases[] = {
        {"empty name", "", {44100, 2, 40}, ResultCode::CannotAccessOutput},
        {"missing directory",
         dir.Path("no/such/dir.ogg"),
         {44100, 2, 40},
         ResultCode::CannotAccessOutput},
        {"zero rate", out, {0, 2, 40}, ResultCode::SourceFormatNotConvertible},
        {"rate without a mode", out, {384000, 2, 40}, ResultCode::SourceFormatNotConvertible},
        {"no channels", out, {44100, 0, 40}, ResultCode::SourceFormatNotConvertible},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from Success in the shared result before its Open() is tried.
        SetResult(ResultCode::Success);
        CEncOgg encoder(c.file.c_str());
        EXPECT_FALSE(encoder.Open(c.params));
        EXPECT_STREQ(ResultMessage(encoder.OpenStatus().code), ResultMessage(c.code));
    }
}

// A full disk must not pass for success.
TEST(CEncOgg, WriteFailuresAreRecorded) {
    // The test needs /dev/full, where every write fails for lack of space, and skips on systems
    // without it.
    if (!std::ifstream("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    const std::string wav = dir.Path("source.wav");
    fixtures::WriteWav(wav, fixtures::Sine(8000, 1, 440, 0.2));
    auto decoder = std::make_unique<CDecWav>(wav.c_str());
    ASSERT_TRUE(decoder->Open());
    auto encoder = std::make_unique<CEncOgg>("/dev/full");
    const OggParams params{8000, 1, 40};
    // Open() on /dev/full still succeeds, so the failure must surface as a false result from the
    // run.
    ASSERT_TRUE(encoder->Open(params));
    EXPECT_FALSE(RunDirectChain(std::move(decoder), std::move(encoder)));
}

} // namespace
