#include "job/MemoryReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/SampleMath.h"
#include "support/AudioFixtures.h"

namespace {

using fixtures::TempDir;

// The sample bytes of a WAV's data chunk.
std::string WavData(const std::string& path) {
    const std::string bytes = fixtures::ReadBytes(path);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0)
            return bytes.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no data chunk in " << path;
    return {};
}

// The whole sound, read `chunk` frames at a time into a buffer starting
// `shift` bytes past an aligned address, as the bytes of its type.
std::string ReadAll(MemoryReader& reader, size_t chunk, size_t shift = 0) {
    std::string all;
    std::vector<uint8_t> buffer(chunk * reader.FrameBytes() + shift);
    uint8_t* into = buffer.data() + shift;
    for (;;) {
        const size_t got = reader.Read(into, chunk);
        all.append(reinterpret_cast<const char*>(into), got * reader.FrameBytes());
        if (got < chunk)
            break;
    }
    EXPECT_EQ(reader.Read(into, chunk), 0u) << "nothing after the end";
    return all;
}

// Frame for frame what a conversion of the same file with the same options
// writes into a WAV: 16 and 32 bits as its samples, float32 as the floats
// those were made of. The small reads cross the chain's buffers' edges; the
// large ones fill a room larger than the caches, a frame or a float off the
// vector alignment.
TEST(MemoryReader, GivesWhatAWavConversionWrites) {
    REQUIRE_TOOLS("lame", "flac");
    TempDir dir;
    fixtures::WriteWav(dir.Path("stereo.wav"), fixtures::Sweeps(44100, 2, 1.3));
    fixtures::WriteWav(dir.Path("mono.wav"), fixtures::Sweeps(22050, 1, 0.9));
    ASSERT_EQ(fixtures::Run("lame --quiet -V 4 '" + dir.Path("stereo.wav") + "' '" +
                            dir.Path("in.mp3") + "'"),
              0);
    ASSERT_EQ(
        fixtures::Run("flac -s -f -o '" + dir.Path("in.flac") + "' '" + dir.Path("mono.wav") + "'"),
        0);
    const struct {
        const char* name;
        const char* input;
        MemoryRequest request;
        const char* options;
        bool countAtOpen; // the input states its length and nothing changes it
    } cases[] = {
        {"wav as it is", "stereo.wav", {}, "", true},
        {"mp3 gapless", "in.mp3", {}, "", true},
        {"flac", "in.flac", {}, "", true},
        {"mono to stereo, resampled",
         "mono.wav",
         {.rate = 48000, .channels = 2},
         "--rate 48000 --channels 2",
         false},
        {"stereo to mono, louder",
         "in.mp3",
         {.channels = 1, .volumePercent = 150},
         "--channels 1 --volume 150",
         true},
        {"a selection",
         "stereo.wav",
         {.beginMs = 250, .endMs = 1000},
         "--begin 250 --end 1000",
         false},
    };
    for (const auto& c : cases) {
        for (const SampleType type : {SampleType::Float32, SampleType::Int16, SampleType::Int32}) {
            const int bits = type == SampleType::Int16 ? 16 : 32;
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bits) + " bits" +
                         (type == SampleType::Float32 ? " float" : ""));
            const std::string wav = dir.Path("out.wav");
            ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " convert -q --no-tags '" +
                                    dir.Path(c.input) + "' '" + wav + "' --bits " +
                                    std::to_string(bits) + " " + c.options),
                      0);
            const std::string expected = WavData(wav);
            MemoryRequest request = c.request;
            request.type = type;
            const struct {
                size_t chunk, shift;
            } reads[] = {{999, 0}, {size_t{5} << 20, 8}, {size_t{5} << 20, 4}};
            for (const auto& how : reads) {
                SCOPED_TRACE("reads of " + std::to_string(how.chunk) + " frames");
                MemoryReader reader;
                ASSERT_TRUE(reader.Open(dir.Path(c.input), request).Ok());
                const std::optional<uint64_t> atOpen = reader.Frames();
                const std::string got = ReadAll(reader, how.chunk, how.shift);
                EXPECT_EQ(reader.Outcome(), ResultCode::Success);
                EXPECT_EQ(atOpen.has_value(), c.countAtOpen);
                const uint64_t frames = got.size() / reader.FrameBytes();
                if (atOpen) {
                    EXPECT_EQ(*atOpen, frames);
                    EXPECT_EQ(reader.FramesHint(), frames);
                } else {
                    // From the duration in whole milliseconds: within one of them.
                    EXPECT_NEAR(static_cast<double>(reader.FramesHint()),
                                static_cast<double>(frames), reader.Rate() / 1000.0 + 1);
                }
                if (type != SampleType::Float32) {
                    EXPECT_EQ(got.size(), expected.size());
                    EXPECT_TRUE(got == expected);
                    continue;
                }
                ASSERT_EQ(got.size(), expected.size());
                std::vector<float> floats(got.size() / 4);
                std::vector<int32_t> written(expected.size() / 4);
                std::memcpy(floats.data(), got.data(), got.size());
                std::memcpy(written.data(), expected.data(), expected.size());
                size_t differing = 0;
                for (size_t i = 0; i < floats.size(); ++i)
                    differing += FloatToPcm32(floats[i]) != written[i];
                EXPECT_EQ(differing, 0u);
            }
        }
    }
}

// Refused as a conversion would be, before any sound.
TEST(MemoryReader, RefusesWhatAConversionRefuses) {
    TempDir dir;
    fixtures::WriteWav(dir.Path("in.wav"), fixtures::Sweeps(8000, 1, 0.1));
    const struct {
        const char* name;
        std::string path;
        MemoryRequest request;
        ResultCode code;
    } cases[] = {
        {"missing", dir.Path("missing.wav"), {}, ResultCode::CannotAccessInput},
        {"nine channels", dir.Path("in.wav"), {.channels = 9}, ResultCode::OutputChannels},
        {"rate out of reach",
         dir.Path("in.wav"),
         {.rate = 8000 / 300},
         ResultCode::InvalidEncodingParameters},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryReader reader;
        EXPECT_EQ(reader.Open(c.path, c.request).code, c.code);
        float none[16];
        EXPECT_EQ(reader.Read(none, 1), 0u);
    }
}

} // namespace
