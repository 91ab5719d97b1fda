#include "decoders/CDecMp3Mad.h"
#ifndef DRELVOX_NO_MPG123
#include "decoders/CDecMp3Mpg123.h"
#endif
#include "decoders/Mp3HeaderScan.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <random>

#include "encoders/CEncWav.h"
#include "engine/Result.h"
#include "framework/BlockSteps.h"
#include "framework/SSystem.h"
#include "job/DecoderFactory.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"

namespace {

using fixtures::Audio;
using fixtures::TempDir;

using Bytes = std::vector<uint8_t>;

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

void PutBigEndian(Bytes& to, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        to.push_back(static_cast<uint8_t>(value >> shift));
}

// An ID3v2.3 tag holding one picture frame of `picture` bytes.
Bytes Id3Tag(const Bytes& picture) {
    Bytes frame = {'A', 'P', 'I', 'C'};
    // A MIME type no reader tries to decode.
    const Bytes head = {0, 'i', 'm', 'a', 'g', 'e', '/', 'x', '-', 't', 'e', 's', 't', 0, 3, 0};
    PutBigEndian(frame, static_cast<uint32_t>(head.size() + picture.size()));
    frame.push_back(0);
    frame.push_back(0);
    Append(frame, head);
    Append(frame, picture);
    const uint32_t size = static_cast<uint32_t>(frame.size());
    Bytes tag = {'I', 'D', '3', 3, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
    Append(tag, frame);
    return tag;
}

// A picture of `n` bytes without 0xFF, with a frame header for 48 kHz mono
// MPEG-1 Layer III (and a second one behind it) planted in the middle.
Bytes PictureWithFalseSync(size_t n, bool plantSync) {
    std::mt19937 random(7);
    Bytes picture(n);
    for (auto& byte : picture)
        byte = static_cast<uint8_t>(random() % 255);
    if (plantSync) {
        const Bytes sync = {0xFF, 0xFB, 0x94, 0xC4};
        std::copy(sync.begin(), sync.end(), picture.begin() + static_cast<ptrdiff_t>(n / 2));
        std::copy(sync.begin(), sync.end(), picture.begin() + static_cast<ptrdiff_t>(n / 2 + 384));
    }
    return picture;
}

struct Decoded {
    WAVEFORMATEX format{};
    Audio audio;
};

using Mp3Maker = std::unique_ptr<CDecoder> (*)(const char* name, ReadingMode reading);
std::unique_ptr<CDecoder> WithMad(const char* name, ReadingMode reading) {
    return std::make_unique<CDecMp3Mad>(name, reading);
}
#ifndef DRELVOX_NO_MPG123
std::unique_ptr<CDecoder> WithMpg123(const char* name, ReadingMode) {
    return std::make_unique<CDecMp3Mpg123>(name);
}
#endif

// Extended reading's decoders, which must give the same exact lengths.
const struct {
    const char* name;
    Mp3Maker make;
} kExtendedDecoders[] = {
    {"libmad", WithMad},
#ifndef DRELVOX_NO_MPG123
    {"libmpg123", WithMpg123},
#endif
};

// Our decoder straight into a 16-bit WAV, read back.
Decoded DecodeWithUs(const std::string& mp3, const std::string& wav,
                     ReadingMode reading = ReadingMode::Strict, Mp3Maker make = WithMad) {
    auto decoder = make(mp3.c_str(), reading);
    Decoded out;
    if (!decoder->Open()) {
        ADD_FAILURE() << "Open failed: " << ResultMessage(decoder->OpenStatus().code);
        return out;
    }
    out.format = decoder->Format();
    auto sink = std::make_unique<CEncWav>(wav.c_str());
    const WavParams params{decoder->Format().nSamplesPerSec, decoder->Format().nChannels, 16};
    if (!sink->Open(params)) {
        ADD_FAILURE() << "cannot write " << wav;
        return out;
    }
    EXPECT_TRUE(RunDirectChain(std::move(decoder), std::move(sink)));
    out.audio = fixtures::ReadWav(wav);
    return out;
}

// SNR of `test` against `reference`, channel by channel, after aligning
// them on 4096 frames from the middle of the left channel (decoders differ
// in the delay they remove, and in what they make of a damaged start).
// Returns the worst channel, over the reference from frame `from` on
// (decoders conceal a damaged frame each in their own way).
double AlignedSnrDb(const Audio& reference, const Audio& test, int maxLag, size_t from = 0) {
    const auto left = reference.Channel(0);
    const auto testLeft = test.Channel(0);
    const size_t middle = std::min(left.size() / 2, testLeft.size());
    const std::vector<float> piece(
        left.begin() + static_cast<ptrdiff_t>(middle),
        left.begin() + static_cast<ptrdiff_t>(std::min(left.size(), middle + 4096)));
    // The test side starts maxLag earlier, so that every lag sees the whole piece.
    const size_t lead = std::min(middle, static_cast<size_t>(maxLag));
    const std::vector<float> testNearMiddle(
        testLeft.begin() + static_cast<ptrdiff_t>(middle - lead), testLeft.end());
    const int lag = fixtures::BestLag(piece, testNearMiddle, maxLag + static_cast<int>(lead)) -
                    static_cast<int>(lead);
    double worst = 1e9;
    for (int c = 0; c < reference.channels; ++c) {
        const auto ref = reference.Channel(c);
        const auto tested = test.Channel(c);
        if (ref.size() <= from || tested.size() <= from)
            return -1e9;
        const auto skip = static_cast<ptrdiff_t>(from);
        worst = std::min(
            worst, fixtures::SnrDb(std::vector<float>(ref.begin() + skip, ref.end()),
                                   std::vector<float>(tested.begin() + skip, tested.end()), lag));
    }
    return worst;
}

// Sweeps, different on each side, so alignment has one answer and a swap
// of the channels shows.
std::string MakeSource(const TempDir& dir, int rate, int channels) {
    const std::string path = dir.Path("source.wav");
    const int top = std::min(6000, rate / 2 - 500);
    std::string synth = " sine 200-" + std::to_string(top * 2 / 3);
    if (channels == 2)
        synth += " sine 300-" + std::to_string(top);
    EXPECT_EQ(fixtures::Run("sox -n -r " + std::to_string(rate) + " -c " +
                            std::to_string(channels) + " '" + path + "' synth 1.5" + synth +
                            " gain -6"),
              0);
    return path;
}

struct ReferenceCase {
    const char* name;
    int sourceRate;
    int sourceChannels;
    const char* encode;       // shell command; {in} and {out} are replaced
    Bytes (*edit)(Bytes mp3); // what is done to the encoded file, or null
    int rate;
    int channels;
    bool lameDecodes = false; // ffmpeg reads no free-format stream; LAME's decoder does
    size_t damagedFrames = 0; // at the start, where decoders differ
};

std::string Fill(std::string command, const std::string& in, const std::string& out) {
    command.replace(command.find("{in}"), 4, "'" + in + "'");
    command.replace(command.find("{out}"), 5, "'" + out + "'");
    return command;
}

Bytes LargeTag() { return Id3Tag(PictureWithFalseSync(300000, false)); }
Bytes FalseSyncTag() { return Id3Tag(PictureWithFalseSync(50000, true)); }

Bytes Prepend(Bytes front, const Bytes& mp3) {
    Append(front, mp3);
    return front;
}
Bytes WithLargeTag(Bytes mp3) { return Prepend(LargeTag(), mp3); }
Bytes WithFalseSyncTag(Bytes mp3) { return Prepend(FalseSyncTag(), mp3); }

// Junk that is no tag, holding one header for 48 kHz mono that no second
// header follows.
Bytes WithFalseSyncJunk(Bytes mp3) {
    Bytes junk = PictureWithFalseSync(3000, false);
    const Bytes sync = {0xFF, 0xFB, 0x94, 0xC4};
    std::copy(sync.begin(), sync.end(), junk.begin() + 1000);
    return Prepend(junk, mp3);
}

// The header of the second frame overwritten: the first frame cannot be
// confirmed, the third can.
Bytes WithSecondHeaderDamaged(Bytes mp3) {
    size_t second = 0;
    for (size_t i = 1; i + 1 < mp3.size() && !second; ++i)
        if (mp3[i] == 0xFF && (mp3[i + 1] & 0xE0) == 0xE0)
            second = i;
    for (size_t i = second; i < second + 4; ++i)
        mp3[i] = 0x55;
    return mp3;
}

const ReferenceCase kReferenceCases[] = {
    {"lame CBR", 44100, 2, "lame --quiet -b 128 {in} {out}", nullptr, 44100, 2},
    {"lame VBR with Xing", 44100, 2, "lame --quiet -V 4 {in} {out}", nullptr, 44100, 2},
    {"lame mono", 44100, 1, "lame --quiet -m m -b 64 {in} {out}", nullptr, 44100, 1},
    {"lame joint stereo", 44100, 2, "lame --quiet -m j -b 128 {in} {out}", nullptr, 44100, 2},
    {"lame MPEG-2 22.05 kHz", 22050, 2, "lame --quiet -b 64 {in} {out}", nullptr, 22050, 2},
    {"lame MPEG-2.5 8 kHz", 8000, 1, "lame --quiet -b 16 {in} {out}", nullptr, 8000, 1},
    {"ffmpeg CBR", 44100, 2, "ffmpeg -v error -i {in} -c:a libmp3lame -b:a 128k {out}", nullptr,
     44100, 2},
    {"ffmpeg VBR mono", 32000, 1, "ffmpeg -v error -i {in} -c:a libmp3lame -q:a 3 {out}", nullptr,
     32000, 1},
    {"large ID3v2 tag", 44100, 2, "lame --quiet -b 128 {in} {out}", WithLargeTag, 44100, 2},
    {"ID3v2 tag with a false sync", 44100, 2, "lame --quiet -b 160 {in} {out}", WithFalseSyncTag,
     44100, 2},
    {"false header in leading junk", 44100, 2, "lame --quiet -b 128 {in} {out}", WithFalseSyncJunk,
     44100, 2},
    {"second frame damaged", 44100, 2, "lame --quiet -t -b 128 {in} {out}", WithSecondHeaderDamaged,
     44100, 2, false, 5 * 1152},
    {"free format", 44100, 2, "lame --quiet --freeformat -b 320 {in} {out}", nullptr, 44100, 2,
     true},
    {"free format MPEG-2 mono", 22050, 1, "lame --quiet --freeformat -b 96 {in} {out}", nullptr,
     22050, 1, true},
};

Audio DecodeWithLame(const std::string& mp3, const std::string& wav) {
    EXPECT_EQ(fixtures::Run("lame --quiet --decode '" + mp3 + "' '" + wav + "'"), 0);
    return fixtures::ReadWav(wav);
}

// Each file decodes to what ffmpeg makes of it, channel for channel; the
// format comes from the audio, never from a tag in front of it.
TEST(Mp3Decoder, AgreesWithFfmpegOnFilesFromTheReferenceEncoders) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    for (const ReferenceCase& c : kReferenceCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string source = MakeSource(dir, c.sourceRate, c.sourceChannels);
        const std::string mp3 = dir.Path("in.mp3");
        ASSERT_EQ(fixtures::Run(Fill(c.encode, source, mp3)), 0);
        if (c.edit)
            WriteFile(mp3, c.edit(ReadFile(mp3)));
        const Decoded ours = DecodeWithUs(mp3, dir.Path("ours.wav"));
        EXPECT_EQ(static_cast<int>(ours.format.nSamplesPerSec), c.rate);
        EXPECT_EQ(ours.format.nChannels, c.channels);
        EXPECT_EQ(ours.format.nBlockAlign, c.channels * 2);
        EXPECT_EQ(ours.format.nAvgBytesPerSec, static_cast<uint32_t>(c.rate * c.channels * 2));
        const Audio reference = c.lameDecodes ? DecodeWithLame(mp3, dir.Path("lame.wav"))
                                              : fixtures::DecodeWithFfmpeg(mp3);
        ASSERT_EQ(reference.rate, c.rate);
        ASSERT_EQ(reference.channels, c.channels);
        ASSERT_EQ(ours.audio.channels, c.channels);
        // Ours keeps the encoder delay and the tag frame that ffmpeg drops.
        EXPECT_NEAR(static_cast<double>(ours.audio.Frames()),
                    static_cast<double>(reference.Frames()), 4000.0);
        const double snr = AlignedSnrDb(reference, ours.audio, 3000, c.damagedFrames);
        std::cout << "[ snr      ] " << c.name << ": " << snr << " dB against "
                  << (c.lameDecodes ? "lame" : "ffmpeg") << "\n";
        EXPECT_GT(snr, 60.0);
    }
}

// Extended reading of a file with a LAME tag gives the source's samples as
// ffmpeg does: no tag frame, no encoder delay, no padding, and not one
// sample of lag; the duration follows the tag. A file without the tag
// decodes as in strict reading.
TEST(Mp3Decoder, ExtendedReadingTrimsWhatTheLameTagStates) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const struct {
        const char* name;
        int rate;
        int channels;
        const char* encode;
        bool tagged;
    } cases[] = {
        {"lame cbr", 44100, 2, "lame --quiet -b 128 {in} {out}", true},
        {"lame vbr", 44100, 2, "lame --quiet -V 2 {in} {out}", true},
        {"lame vbr mono 22k", 22050, 1, "lame --quiet -V 5 {in} {out}", true},
        {"lame cbr 8k", 8000, 1, "lame --quiet -b 16 {in} {out}", true},
        {"ffmpeg libmp3lame", 44100, 2,
         "ffmpeg -v error -y -i {in} -c:a libmp3lame -b:a 128k {out}", true},
        {"ffmpeg libmp3lame vbr mono 32k", 32000, 1,
         "ffmpeg -v error -y -i {in} -c:a libmp3lame -q:a 4 {out}", true},
        {"lame without tag", 44100, 2, "lame --quiet -t -b 128 {in} {out}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string mp3 = dir.Path("in.mp3");
        ASSERT_EQ(fixtures::Run(Fill(c.encode, MakeSource(dir, c.rate, c.channels), mp3)), 0);
        const Decoded strict = DecodeWithUs(mp3, dir.Path("strict.wav"));
        for (const auto& d : kExtendedDecoders) {
            SCOPED_TRACE(d.name);
            const Decoded ours =
                DecodeWithUs(mp3, dir.Path("ours.wav"), ReadingMode::Extended, d.make);
            if (!c.tagged) {
                // libmad as strict reading has it; another library alike
                // to 16 bits.
                ASSERT_EQ(ours.audio.Frames(), strict.audio.Frames());
                if (d.make == WithMad) {
                    EXPECT_EQ(ours.audio.samples, strict.audio.samples);
                }
                EXPECT_GT(fixtures::SnrDb(strict.audio.Channel(0), ours.audio.Channel(0), 0), 60.0);
                continue;
            }
            const Audio reference = fixtures::DecodeWithFfmpeg(mp3);
            ASSERT_EQ(ours.audio.channels, reference.channels);
            EXPECT_EQ(ours.audio.Frames(), reference.Frames());
            EXPECT_EQ(fixtures::BestLag(reference.Channel(0), ours.audio.Channel(0), 1200), 0);
            EXPECT_GT(fixtures::SnrDb(reference.Channel(0), ours.audio.Channel(0), 0), 60.0);
            EXPECT_EQ(d.make(mp3.c_str(), ReadingMode::Extended)->GetDuration(),
                      static_cast<int>(reference.Frames() * 1000 / static_cast<size_t>(c.rate)));
        }
    }
}

// The LAME tag's count places the padding only where the stream ends with
// the frames it counts. Files joined end to end give the first file
// exactly and then every frame of the next (its tag frame is no sound); a
// file cut short of the frames its tag counts loses none of the samples it
// still has. Counts from the tag (the first file's exact length) and from
// strict reading (every frame as it decodes, less the tag frame and the
// delays in front).
TEST(Mp3Decoder, ExtendedReadingTrimsOnlyAStreamThatEndsWhereItsTagSays) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string a = dir.Path("a.mp3"), b = dir.Path("b.mp3");
    fixtures::WriteWav(dir.Path("a.wav"), fixtures::Sweeps(44100, 2, 1.0));
    fixtures::WriteWav(dir.Path("b.wav"), fixtures::Sweeps(44100, 2, 1.5));
    ASSERT_EQ(fixtures::Run("lame --quiet -V 4 '" + dir.Path("a.wav") + "' '" + a + "'"), 0);
    ASSERT_EQ(fixtures::Run("lame --quiet -V 4 '" + dir.Path("b.wav") + "' '" + b + "'"), 0);
    auto scanOf = [](const std::string& path) {
        Mp3HeaderScan scan;
        FILE* file = std::fopen(path.c_str(), "rb");
        EXPECT_TRUE(file && ScanMp3Header(file, scan));
        if (file)
            std::fclose(file);
        return scan;
    };
    const Mp3HeaderScan scanA = scanOf(a);
    ASSERT_TRUE(scanA.lameTag);
    const size_t exactA = Mp3GaplessSamples(scanA);
    const size_t frontA = scanA.encoderDelay + kMp3DecoderDelay;
    const size_t frameSamples = scanA.samplesPerFrame;
    const size_t strictB = DecodeWithUs(b, dir.Path("b.wav")).audio.Frames();

    const Bytes bytesA = ReadFile(a);
    Bytes joined = bytesA;
    Append(joined, ReadFile(b));
    WriteFile(dir.Path("ab.mp3"), joined);
    // Cut inside the last frame but one: the last two frames are gone.
    Bytes cut(bytesA.begin(),
              bytesA.end() - static_cast<long>(bytesA.size() / (scanA.tagFrames + 1)) - 20);
    WriteFile(dir.Path("cut.mp3"), cut);
    const size_t strictCut = DecodeWithUs(dir.Path("cut.mp3"), dir.Path("c.wav")).audio.Frames();

    const struct {
        const char* name;
        std::string path;
        size_t frames;
    } cases[] = {
        {"single", a, exactA},
        {"joined", dir.Path("ab.mp3"), exactA + strictB - frameSamples},
        {"cut", dir.Path("cut.mp3"), strictCut - frameSamples - frontA},
    };
    for (const auto& d : kExtendedDecoders)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(d.name) + " " + c.name);
            EXPECT_EQ(DecodeWithUs(c.path, dir.Path("ours.wav"), ReadingMode::Extended, d.make)
                          .audio.Frames(),
                      c.frames);
        }
    // Strict reading decodes them all, the tag frames too.
    EXPECT_EQ(DecodeWithUs(dir.Path("ab.mp3"), dir.Path("s.wav")).audio.Frames(),
              DecodeWithUs(a, dir.Path("s.wav")).audio.Frames() + strictB);
}

// Every frame of the file comes out, the last one too (it needs libmad's
// guard bytes behind it): frames counted by ffprobe x samples per frame.
TEST(Mp3Decoder, DecodesEveryFrameUpToTheLast) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const struct {
        int rate;
        int channels;
        const char* encode;
        size_t samplesPerFrame;
    } cases[] = {
        {44100, 2, "lame --quiet -t -b 128 {in} {out}", 1152},
        {22050, 1, "lame --quiet -t -b 32 {in} {out}", 576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        TempDir dir;
        const std::string mp3 = dir.Path("in.mp3");
        ASSERT_EQ(fixtures::Run(Fill(c.encode, MakeSource(dir, c.rate, c.channels), mp3)), 0);
        std::string packets;
        ASSERT_EQ(
            fixtures::Run("ffprobe -v error -count_packets -show_entries stream=nb_read_packets "
                          "-of csv=p=0 '" +
                              mp3 + "'",
                          &packets),
            0);
        const Decoded ours = DecodeWithUs(mp3, dir.Path("ours.wav"));
        EXPECT_EQ(ours.audio.Frames(), std::stoul(packets) * c.samplesPerFrame);
    }
}

// A tag in front changes neither the format nor the duration.
TEST(Mp3Decoder, LeadingTagIsNotAudio) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string source = MakeSource(dir, 44100, 2);
    ASSERT_EQ(fixtures::Run(Fill("lame --quiet -b 128 {in} {out}", source, dir.Path("plain.mp3"))),
              0);
    const Bytes plain = ReadFile(dir.Path("plain.mp3"));
    Bytes tagged = FalseSyncTag();
    Append(tagged, plain);
    WriteFile(dir.Path("tagged.mp3"), tagged);

    CDecMp3Mad untaggedDecoder(dir.Path("plain.mp3").c_str());
    CDecMp3Mad taggedDecoder(dir.Path("tagged.mp3").c_str());
    const int duration = untaggedDecoder.GetDuration();
    EXPECT_NEAR(duration, 1500, 100);
    EXPECT_EQ(taggedDecoder.GetDuration(), duration);
    EXPECT_EQ(std::memcmp(&taggedDecoder.Format(), &untaggedDecoder.Format(), sizeof(WAVEFORMATEX)),
              0);
}

// Frames the header announces, hand-computed: 144 (72 for MPEG-2/2.5
// Layer III) x bit/s / Hz, truncated.
constexpr uint32_t kMpeg1Stereo128 = 0xFFFB9064; // 44.1 kHz, Layer III: 417 bytes
constexpr uint32_t kMpeg2Joint64 = 0xFFF38040;   // 22.05 kHz, Layer III: 208 bytes
constexpr uint32_t kMpeg25Mono8 = 0xFFE318C0;    // 8 kHz, Layer III: 72 bytes
constexpr uint32_t kMpeg1Layer2 = 0xFFFDA400;    // 48 kHz, 192 kbit/s: 576 bytes

std::string ProbeRateAndChannels(const std::string& path) {
    std::string out;
    EXPECT_EQ(fixtures::Run("ffprobe -v error -select_streams a:0 -show_entries "
                            "stream=sample_rate,channels -of default=nw=1:nk=1 '" +
                                path + "'",
                            &out),
              0);
    return out;
}

// A file cut at any byte starts with the tail of a frame, which can hold a
// pattern that passes the header test. Every cut over two 192 kbit/s frames
// gets the stream's format; ffprobe says the same of a sample of them, and
// ffmpeg's decode of a few aligns with ours.
TEST(Mp3Decoder, FileCutAtAnyByteKeepsTheStreamsFormat) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string source = MakeSource(dir, 44100, 2);
    ASSERT_EQ(fixtures::Run(Fill("lame --quiet -b 192 {in} {out}", source, dir.Path("in.mp3"))), 0);
    const Bytes whole = ReadFile(dir.Path("in.mp3"));
    const std::string expected = ProbeRateAndChannels(dir.Path("in.mp3"));
    ASSERT_EQ(expected, "44100\n2\n");
    const std::string cut = dir.Path("cut.mp3");
    for (size_t offset = 1; offset < 1300; ++offset) {
        SCOPED_TRACE(offset);
        WriteFile(cut, Bytes(whole.begin() + static_cast<ptrdiff_t>(offset), whole.end()));
        CDecMp3Mad decoder(cut.c_str());
        ASSERT_TRUE(decoder.Open());
        ASSERT_EQ(decoder.Format().nSamplesPerSec, 44100u);
        ASSERT_EQ(decoder.Format().nChannels, 2);
        if (offset % 97 == 0) {
            EXPECT_EQ(ProbeRateAndChannels(cut), expected);
        }
        if (offset % 433 == 0) {
            const Decoded ours = DecodeWithUs(cut, dir.Path("ours.wav"));
            // The cut frame and the one whose bit reservoir it held differ.
            EXPECT_GT(AlignedSnrDb(fixtures::DecodeWithFfmpeg(cut), ours.audio, 3000, 3 * 1152),
                      60.0);
        }
    }
}

// Header-only files: one header per frame, the first with an optional Xing
// tag behind its side information, zeros in between.
struct ScanCase {
    const char* name;
    Bytes prefix; // bytes before the first header (a tag)
    uint32_t header;
    size_t frameBytes;
    int xingFlags; // -1: no Xing tag
    uint32_t xingFrames;
    size_t audioBytes; // from the first header to the end of the file
    int rate;
    int channels;
    int durationMs;
};

// `bytes` of frames that hold nothing but their header.
Bytes HeaderStream(uint32_t header, size_t frameBytes, size_t bytes) {
    Bytes stream(bytes, 0);
    for (size_t at = 0; at + 4 <= bytes; at += frameBytes)
        for (int i = 0; i < 4; ++i)
            stream[at + static_cast<size_t>(i)] = static_cast<uint8_t>(header >> (24 - 8 * i));
    return stream;
}

Bytes HeaderOnlyFile(const ScanCase& c) {
    Bytes file = c.prefix;
    Append(file, HeaderStream(c.header, c.frameBytes, c.audioBytes));
    if (c.xingFlags >= 0) {
        const int version = static_cast<int>((c.header >> 19) & 3);
        const bool mono = ((c.header >> 6) & 3) == 3;
        const size_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        Bytes xing = {'X', 'i', 'n', 'g'};
        PutBigEndian(xing, static_cast<uint32_t>(c.xingFlags));
        PutBigEndian(xing, c.xingFrames);
        std::copy(xing.begin(), xing.end(),
                  file.begin() + static_cast<ptrdiff_t>(c.prefix.size() + 4 + sideInfo));
    }
    return file;
}

// Durations worked by hand: bytes x 8 / kbit/s, where the bitrate comes from
// the first header's table row, or from the file's bytes per Xing frame.
Bytes FreeFormatPair() {
    Bytes junk(1000, 0x11);
    for (size_t at : {10, 510}) {
        const Bytes sync = {0xFF, 0xFB, 0x04, 0xC4};
        std::copy(sync.begin(), sync.end(), junk.begin() + static_cast<ptrdiff_t>(at));
    }
    return junk;
}

TEST(Mp3Decoder, FormatAndDurationFromTheFirstHeader) {
    const uint32_t mpeg1Stereo128 = kMpeg1Stereo128;
    const uint32_t mpeg2Joint64 = kMpeg2Joint64;
    const Bytes tag = Id3Tag(PictureWithFalseSync(40000, false));
    const Bytes syncTag = Id3Tag(PictureWithFalseSync(40000, true));
    const ScanCase cases[] = {
        {"CBR 128", {}, mpeg1Stereo128, 417, -1, 0, 1600000, 44100, 2, 100000},
        {"ID3v2 tag in front", tag, mpeg1Stereo128, 417, -1, 0, 1600000, 44100, 2, 100000},
        {"false sync in the tag", syncTag, mpeg1Stereo128, 417, -1, 0, 1600000, 44100, 2, 100000},
        // 1 000 000 / 1000 frames = 1000 bytes; 44100 x 1000 / 144000 = 306 kbit/s.
        {"Xing frame count", {}, mpeg1Stereo128, 417, 0x0F, 1000, 1000000, 44100, 2, 26143},
        // 22050 x 1000 / 72000 = 306 kbit/s.
        {"Xing MPEG-2", {}, mpeg2Joint64, 208, 0x01, 100, 100000, 22050, 2, 2614},
        {"Xing tag after a tag", tag, mpeg1Stereo128, 417, 0x01, 1000, 1000000, 44100, 2, 26143},
        // No usable count: the header's 128 kbit/s.
        {"Xing without frames flag", {}, mpeg1Stereo128, 417, 0x0E, 1000, 1000000, 44100, 2, 62500},
        {"Xing count 0", {}, mpeg1Stereo128, 417, 0x01, 0, 1000000, 44100, 2, 62500},
        {"Xing count giving 0 kbit/s",
         {},
         mpeg1Stereo128,
         417,
         0x01,
         0x80000000u,
         1000000,
         44100,
         2,
         62500},
        {"MPEG-2.5 mono 8 kHz", {}, kMpeg25Mono8, 72, -1, 0, 80000, 8000, 1, 80000},
        {"MPEG-2 joint stereo", {}, mpeg2Joint64, 208, -1, 0, 160000, 22050, 2, 20000},
        {"Layer II", {}, kMpeg1Layer2, 576, -1, 0, 240000, 48000, 2, 10000},
        // Junk that is no tag counts as audio: 1 600 000 bytes in all.
        {"junk, then a header at 65533", Bytes(65533, 0), mpeg1Stereo128, 417, -1, 0,
         1600000 - 65533, 44100, 2, 100000},
        {"junk, then a header at 65534", Bytes(65534, 0), mpeg1Stereo128, 417, -1, 0,
         1600000 - 65534, 44100, 2, 100000},
        {"junk, then a header at 65535", Bytes(65535, 0xFF), mpeg1Stereo128, 417, -1, 0,
         1600000 - 65535, 44100, 2, 100000},
        {"junk, then a header at 65536", Bytes(65536, 0), mpeg1Stereo128, 417, -1, 0,
         1600000 - 65536, 44100, 2, 100000},
        {"junk, then a header at 400001", Bytes(400001, 0x41), mpeg1Stereo128, 417, -1, 0,
         1600000 - 400001, 44100, 2, 100000},
        // A lone header in the junk (48 kHz mono) is not confirmed by the
        // frame behind it; the stream's first header is.
        {"lone false header in the junk",
         {0, 0xFF, 0xFB, 0x94, 0xC4, 1, 2, 3},
         mpeg1Stereo128,
         417,
         -1,
         0,
         1600000 - 8,
         44100,
         2,
         100000},
        // Two free-format syncs (48 kHz mono) 500 bytes apart, but no third
        // where a frame of that length would end: a pattern, not a stream.
        {"free-format pair in the junk", FreeFormatPair(), mpeg1Stereo128, 417, -1, 0,
         1600000 - 1000, 44100, 2, 100000},
        // One frame that reaches the end of the file stands alone.
        {"single last frame", {}, mpeg1Stereo128, 417, -1, 0, 300, 44100, 2, 18},
    };
    TempDir dir;
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.Path("scan.mp3"), HeaderOnlyFile(c));
        CDecMp3Mad decoder(dir.Path("scan.mp3").c_str());
        EXPECT_EQ(decoder.GetDuration(), c.durationMs);
        EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code), ResultMessage(ResultCode::Success));
        EXPECT_EQ(static_cast<int>(decoder.Format().nSamplesPerSec), c.rate);
        EXPECT_EQ(decoder.Format().nChannels, c.channels);
        EXPECT_EQ(decoder.Format().nBlockAlign, c.channels * 2);
        EXPECT_EQ(decoder.Format().wBitsPerSample, 16);
        EXPECT_EQ(decoder.Format().wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(decoder.FileSize(), c.prefix.size() + c.audioBytes);
    }
}

ResultCode OpenResult(const std::string& path) {
    CDecMp3Mad decoder(path.c_str());
    const bool opened = decoder.Open();
    EXPECT_EQ(opened, decoder.OpenStatus().code == ResultCode::Success);
    return decoder.OpenStatus().code;
}

// Files without a usable header are refused with code 3, whatever they hold.
TEST(Mp3Decoder, RefusesFilesWithoutAValidHeader) {
    const Bytes text = [] {
        std::string s;
        while (s.size() < 200000)
            s += "Not an MPEG audio file, only words. ";
        return Bytes(s.begin(), s.end());
    }();
    auto withHeader = [](uint32_t header) {
        Bytes b(4000, 0);
        for (int i = 0; i < 4; ++i)
            b[static_cast<size_t>(i)] = static_cast<uint8_t>(header >> (24 - 8 * i));
        return b;
    };
    Bytes shortAfterHeader;
    PutBigEndian(shortAfterHeader, kMpeg1Stereo128);
    shortAfterHeader.resize(4 + 32 + 11, 0); // one byte short of the Xing field
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"text", text},
        {"zeros", Bytes(300000, 0)},
        {"0xFF run", Bytes(5000, 0xFF)}, // bitrate index 15 everywhere
        {"three bytes of a header", {0xFF, 0xFB, 0x90}},
        {"too short after the side information", shortAfterHeader},
        {"reserved version", withHeader(0xFFEB9064)},
        {"reserved layer", withHeader(0xFFF99064)},
        {"free-format bitrate", withHeader(0xFFFB0064)},
        {"bitrate index 15", withHeader(0xFFFBF064)},
        {"reserved sample rate", withHeader(0xFFFB9C64)},
        {"reserved emphasis", withHeader(0xFFFB9066)},
        {"tag only", Id3Tag(PictureWithFalseSync(1000, false))},
        {"tag larger than the file",
         Bytes{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0xFB, 0x90, 0x64}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.Path("bad.mp3"), c.bytes);
        EXPECT_EQ(OpenResult(dir.Path("bad.mp3")), ResultCode::InvalidHeader);
    }
    // The control case: the same shape with a valid header opens.
    // A header followed by anything but the next frame's header is no
    // more than a pattern in the data.
    WriteFile(dir.Path("lone.mp3"), withHeader(kMpeg1Stereo128));
    EXPECT_EQ(OpenResult(dir.Path("lone.mp3")), ResultCode::InvalidHeader);
    // The control case: the same header framed as a stream opens.
    WriteFile(dir.Path("good.mp3"), HeaderStream(kMpeg1Stereo128, 417, 4000));
    EXPECT_EQ(OpenResult(dir.Path("good.mp3")), ResultCode::Success);
}

TEST(Mp3Decoder, OpenReportsAccessAndRepeatsItsOutcome) {
    TempDir dir;
    CDecMp3Mad unnamed(nullptr);
    EXPECT_FALSE(unnamed.Open());
    EXPECT_STREQ(ResultMessage(unnamed.OpenStatus().code),
                 ResultMessage(ResultCode::CannotAccessInput));
    EXPECT_EQ(unnamed.GetDuration(), 0);
    EXPECT_STREQ(ResultMessage(unnamed.OpenStatus().code),
                 ResultMessage(ResultCode::CannotAccessInput))
        << "a duration after an open reports nothing";
    EXPECT_FALSE(unnamed.Open());
    EXPECT_STREQ(ResultMessage(unnamed.OpenStatus().code),
                 ResultMessage(ResultCode::InvalidHeader));

    CDecMp3Mad missing(dir.Path("missing.mp3").c_str());
    EXPECT_FALSE(missing.Open());
    EXPECT_STREQ(ResultMessage(missing.OpenStatus().code),
                 ResultMessage(ResultCode::CannotAccessInput));

    WriteFile(dir.Path("ok.mp3"), HeaderStream(kMpeg1Stereo128, 417, 1600000));
    CDecMp3Mad decoder(dir.Path("ok.mp3").c_str());
    EXPECT_TRUE(decoder.Open());
    SetResult(ResultCode::InvalidHeader);
    EXPECT_TRUE(decoder.Open());
    EXPECT_STREQ(ResultMessage(decoder.OpenStatus().code), ResultMessage(ResultCode::Success));
    EXPECT_EQ(decoder.GetDuration(), 100000);
    EXPECT_EQ(decoder.GetProgress(), 0);

    auto chosen = CreateDecoderForFile("Song.MP3");
    EXPECT_NE(dynamic_cast<CDecMp3Mad*>(chosen.get()), nullptr);
}

TEST(Mp3Decoder, FixedPointToSixteenBits) {
    const struct {
        mad_fixed_t in;
        int16_t out;
    } cases[] = {
        {0, 0},
        {MAD_F_ONE, 32767},
        {MAD_F_ONE + 12345, 32767},
        {-MAD_F_ONE, -32767},
        {-MAD_F_ONE - 1, -32767},
        {MAD_F_ONE - 1, 32767},
        {-MAD_F_ONE + 1, -32768},
        {MAD_F_ONE / 2, 16384},
        {8192, 1},
        {8191, 0},
        {-1, -1}, // the shift rounds towards minus infinity
        {-8193, -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MadFixedToPcm16(c.in), c.out) << c.in;
}

// A sink that takes a different number of frames on each pass, as a slow
// filter would, and records them interleaved.
class ChoppySink : public CEncoder {
  public:
    std::vector<int32_t> takes;
    std::vector<float> samples;
    ChoppySink(std::vector<int32_t> takes, const WAVEFORMATEX& input)
        : CEncoder(nullptr), takes(std::move(takes)) {
        format = input;
        Succeed(); // no file: nothing to open
    }
    void Step() override {
        const int32_t available = steps::FramesToTake(*this);
        if (available < 1)
            return;
        const int32_t n = std::min(available, takes[pass++ % takes.size()]);
        const size_t channels = in.right ? 2 : 1;
        const size_t base = samples.size();
        samples.resize(base + static_cast<size_t>(n) * channels);
        steps::Consume(in.left, this, n,
                       [&](int32_t i, float x) { samples[base + i * channels] = x; });
        if (in.right)
            steps::Consume(in.right, this, n,
                           [&](int32_t i, float x) { samples[base + i * 2 + 1] = x; });
    }

  private:
    size_t pass = 0;
};

std::vector<float> DecodeChoppily(const std::string& mp3, std::vector<int32_t> takes) {
    auto decoder = std::make_unique<CDecMp3Mad>(mp3.c_str());
    EXPECT_TRUE(decoder->Open());
    auto sink = std::make_unique<ChoppySink>(std::move(takes), decoder->Format());
    ChoppySink* recorder = sink.get();
    SSystem graph;
    auto left = std::make_unique<SBuffer>(4096);
    auto right = std::make_unique<SBuffer>(4096);
    decoder->out.left = sink->in.left = left.get();
    decoder->out.right = sink->in.right = right.get();
    graph.AddBuffer(std::move(left));
    graph.AddBuffer(std::move(right));
    graph.AddBlock(std::move(decoder));
    graph.AddBlock(std::move(sink));
    graph.Execute();
    return std::move(recorder->samples);
}

// Only whole frames leave the queue: however little the reader takes per
// pass, the output is the same sample for sample, left stays left.
TEST(Mp3Decoder, SlowReadersGetTheSameStereoSamples) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string source = MakeSource(dir, 44100, 2);
    ASSERT_EQ(fixtures::Run(Fill("lame --quiet -b 128 {in} {out}", source, dir.Path("in.mp3"))), 0);
    const auto greedy = DecodeChoppily(dir.Path("in.mp3"), {4096});
    const auto choppy = DecodeChoppily(dir.Path("in.mp3"), {1, 7, 300, 1151, 2, 4096, 577});
    ASSERT_GT(greedy.size(), 2u * 60000);
    EXPECT_TRUE(greedy == choppy);
    // The two sides carry different sweeps.
    double difference = 0;
    for (size_t i = 0; i + 1 < greedy.size(); i += 2)
        difference += std::abs(greedy[i] - greedy[i + 1]);
    EXPECT_GT(difference, 1000.0);
}

// Mono frames behind stereo ones (two files joined) play on both sides;
// the right side never repeats what an older frame left behind.
TEST(Mp3Decoder, MonoFramesInAStereoStreamFillBothSides) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string stereoSource = MakeSource(dir, 44100, 2);
    ASSERT_EQ(
        fixtures::Run(Fill("lame --quiet -t -b 128 {in} {out}", stereoSource, dir.Path("a.mp3"))),
        0);
    const std::string monoSource = dir.Path("mono.wav");
    ASSERT_EQ(fixtures::Run("sox '" + stereoSource + "' -c 1 '" + monoSource + "' remix 2"), 0);
    ASSERT_EQ(
        fixtures::Run(Fill("lame --quiet -t -m m -b 64 {in} {out}", monoSource, dir.Path("b.mp3"))),
        0);
    Bytes joined = ReadFile(dir.Path("a.mp3"));
    Append(joined, ReadFile(dir.Path("b.mp3")));
    WriteFile(dir.Path("joined.mp3"), joined);

    const Decoded ours = DecodeWithUs(dir.Path("joined.mp3"), dir.Path("ours.wav"));
    ASSERT_EQ(ours.audio.channels, 2);
    const size_t frames = ours.audio.Frames();
    ASSERT_GT(frames, 120000u);
    const auto left = ours.audio.Channel(0);
    const auto right = ours.audio.Channel(1);
    size_t differing = 0;
    for (size_t i = frames - 50000; i < frames; ++i)
        differing += left[i] != right[i];
    EXPECT_EQ(differing, 0u);
}

// Broken and cut files open or not (one whose first frames are intact
// opens), but always decode to an end without crashing; a file cut in the
// middle gives the audio up to the cut.
TEST(Mp3Decoder, TruncatedAndDamagedFilesDecodeToAnEnd) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string source = MakeSource(dir, 44100, 2);
    ASSERT_EQ(fixtures::Run(Fill("lame --quiet -b 128 {in} {out}", source, dir.Path("in.mp3"))), 0);
    const Bytes whole = ReadFile(dir.Path("in.mp3"));
    const Decoded full = DecodeWithUs(dir.Path("in.mp3"), dir.Path("full.wav"));

    const std::string cut = dir.Path("cut.mp3");
    WriteFile(cut, Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() / 2)));
    const Decoded half = DecodeWithUs(cut, dir.Path("half.wav"));
    EXPECT_NEAR(static_cast<double>(half.audio.Frames()), full.audio.Frames() / 2.0, 2500.0);
    const size_t common = half.audio.samples.size() - 2 * 2304; // the last frames may differ
    EXPECT_TRUE(std::equal(half.audio.samples.begin(),
                           half.audio.samples.begin() + static_cast<ptrdiff_t>(common),
                           full.audio.samples.begin()));

    std::mt19937 random(11);
    int withValidStart = 0, decoded = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Bytes damaged = whole;
        const bool validStart = round % 3 == 1;
        withValidStart += validStart;
        if (round % 3 == 0) {
            for (int flips = 0; flips < 200; ++flips)
                damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        } else if (round % 3 == 1) {
            // A valid start, then noise.
            for (size_t i = 1000; i < damaged.size(); ++i)
                damaged[i] = static_cast<uint8_t>(random());
        } else {
            damaged.resize(random() % damaged.size());
        }
        WriteFile(dir.Path("damaged.mp3"), damaged);
        auto decoder = std::make_unique<CDecMp3Mad>(dir.Path("damaged.mp3").c_str());
        if (!decoder->Open()) {
            EXPECT_FALSE(validStart) << "the file's own first frames open it";
            continue;
        }
        ++decoded;
        auto sink = std::make_unique<ChoppySink>(std::vector<int32_t>{4096}, decoder->Format());
        SSystem graph;
        CDecMp3Mad* block = decoder.get();
        BuildDirectChain(graph, std::move(decoder), std::move(sink));
        graph.Execute();
        EXPECT_EQ(block->state, SState::Finished);
        EXPECT_LE(block->GetProgress(), 100);
    }
    EXPECT_GE(decoded, withValidStart);
}

} // namespace
