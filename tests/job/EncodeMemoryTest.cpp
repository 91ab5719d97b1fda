/*
 * Tests EncodeMemory, which writes interleaved samples held in memory to a file through a
 * FormatTable row, here WAV. A ramp is encoded from each sample type and read back with the
 * fixtures' WAV reader. Its float samples must equal the 16-bit source divided by 32768, and the
 * reported progress must rise to 100. A stop predicate that turns true partway must still leave a
 * readable prefix of the sound. Bad inputs must return the code a conversion would give and must
 * not create the output.
 */
#include "job/EncodeMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "job/FormatTable.h"
#include "support/AudioFixtures.h"

namespace {

using fixtures::TempDir;

// Interleaved 16-bit frames of a ramp that differs on each channel.
std::vector<int16_t> Ramp(size_t frames, int channels) {
    std::vector<int16_t> samples(frames * static_cast<size_t>(channels));
    // Wraps i*37 into the 16-bit range, so sample 0 is -32768 and sample 1 is -32731; the two
    // channels of a frame differ, so a swapped channel shows up.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<int>(i * 37 % 65536) - 32768);
    return samples;
}

EncodeRequest WavRequest(const std::string& output) {
    return {.output = output, .format = &FormatFor(FormatId::Wav)};
}

// Each sample type arrives as the WAV of its width holds it (float32 on the
// chain's scale): the frames cross the chain's buffers many times.
TEST(EncodeMemory, WritesEachSampleTypeAsItsWavHoldsIt) {
    TempDir dir;
    const size_t frames = 10000;
    const std::vector<int16_t> pcm16 = Ramp(frames, 2);
    std::vector<int32_t> pcm32(pcm16.size());
    std::vector<float> float32(pcm16.size());
    std::vector<double> float64(pcm16.size());
    for (size_t i = 0; i < pcm16.size(); ++i) {
        // Placing the value in the top 16 bits makes it, divided by 2^31, the same fraction as the
        // 16-bit one over 32768, so every type has one expected float per sample.
        pcm32[i] = int32_t{pcm16[i]} * 65536;
        float32[i] = static_cast<float>(pcm16[i]) / 32768.0f;
        float64[i] = pcm16[i] / 32768.0;
    }
    const struct {
        const char* name;
        const void* samples;
        SampleType type;
        int bits;
    } cases[] = {
        {"int16", pcm16.data(), SampleType::Int16, 16},
        {"int32", pcm32.data(), SampleType::Int32, 32},
        {"float32 at 16 bits", float32.data(), SampleType::Float32, 16},
        {"float64 at 16 bits", float64.data(), SampleType::Float64, 16},
    };
    for (const auto& c : cases) {
        EncodeRequest request = WavRequest(dir.Path(std::string(c.name) + ".wav"));
        // Float inputs carry no width of their own, so the request asks for 16 bits, which matches
        // the case's bits field.
        if (c.type != SampleType::Int16 && c.type != SampleType::Int32)
            request.settings.wBitsPerSample = 16;
        std::vector<int> percents;
        const Status status =
            EncodeMemory({c.samples, frames, 32000, 2, c.type}, request,
                         [&](int32_t percent) { percents.push_back(percent); }, {});
        ASSERT_TRUE(status.Ok()) << c.name << ": " << status.detail;
        const fixtures::Audio written = fixtures::ReadWav(request.output);
        EXPECT_EQ(written.rate, 32000) << c.name;
        EXPECT_EQ(written.channels, 2) << c.name;
        EXPECT_EQ(written.bits, c.bits) << c.name;
        ASSERT_EQ(written.Frames(), frames) << c.name;
        for (size_t i = 0; i < pcm16.size(); ++i)
            ASSERT_EQ(written.samples[i], pcm16[i] / 32768.0f) << c.name << " sample " << i;
        ASSERT_FALSE(percents.empty()) << c.name;
        // Progress must only rise and must end at exactly 100.
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << c.name;
        EXPECT_EQ(percents.back(), 100) << c.name;
    }
}

// A stop between passes ends the run with a valid, shorter file.
TEST(EncodeMemory, AStopLeavesTheOutputWholeWithWhatWasEncoded) {
    TempDir dir;
    const size_t frames = 200000;
    const std::vector<int16_t> pcm = Ramp(frames, 1);
    EncodeRequest request = WavRequest(dir.Path("stopped.wav"));
    int asked = 0;
    // The predicate answers true from its sixth call on, so a few passes run before the stop;
    // 200000 frames leave more that would have followed.
    const Status status = EncodeMemory({pcm.data(), frames, 8000, 1, SampleType::Int16}, request,
                                       {}, [&] { return ++asked > 5; });
    // A stop is not an error: the status stays Ok.
    ASSERT_TRUE(status.Ok()) << status.detail;
    const fixtures::Audio written = fixtures::ReadWav(request.output);
    ASSERT_GT(written.Frames(), 0u);
    ASSERT_LT(written.Frames(), frames);
    for (size_t i = 0; i < written.Frames(); ++i)
        ASSERT_EQ(written.samples[i], pcm[i] / 32768.0f) << i;
}

TEST(EncodeMemory, RefusesWhatAConversionWouldAndLeavesNoFile) {
    TempDir dir;
    // Nine channels give 900 samples, enough for every case below to read from.
    const std::vector<int16_t> pcm = Ramp(100, 9);
    const struct {
        const char* name;
        MemorySound sound;
        ReadingMode reading;
        FormatId format;
        ResultCode code;
    } cases[] = {
        {"no rate",
         {pcm.data(), 100, 0, 2, SampleType::Int16},
         ReadingMode::Extended,
         FormatId::Wav,
         ResultCode::InvalidHeader},
        {"no channels",
         {pcm.data(), 100, 8000, 0, SampleType::Int16},
         ReadingMode::Extended,
         FormatId::Wav,
         ResultCode::InvalidHeader},
        {"no samples",
         {nullptr, 100, 8000, 2, SampleType::Int16},
         ReadingMode::Extended,
         FormatId::Wav,
         ResultCode::InvalidHeader},
        {"more channels than a chain carries",
         {pcm.data(), 100, 8000, 9, SampleType::Int16},
         ReadingMode::Extended,
         FormatId::Wav,
         ResultCode::InputChannels},
        {"more than stereo, strictly",
         {pcm.data(), 100, 8000, 3, SampleType::Int16},
         ReadingMode::Strict,
         FormatId::Wav,
         ResultCode::InputChannels},
        {"an extended format, strictly",
         {pcm.data(), 100, 8000, 2, SampleType::Int16},
         ReadingMode::Strict,
         FormatId::Flac,
         ResultCode::NoEncoder},
    };
    for (const auto& c : cases) {
        EncodeRequest request{.output = dir.Path("out"), .format = &FormatFor(c.format)};
        request.reading = c.reading;
        EXPECT_EQ(EncodeMemory(c.sound, request, {}, {}).code, c.code) << c.name;
        // Each refusal comes before the output is created, so the shared name "out" never exists.
        EXPECT_FALSE(std::filesystem::exists(dir.Path("out"))) << c.name;
    }
    EncodeRequest missing = WavRequest(dir.Path("no/such/dir.wav"));
    // A missing parent directory yields CannotAccessOutput rather than a header code.
    EXPECT_EQ(EncodeMemory({pcm.data(), 10, 8000, 2, SampleType::Int16}, missing, {}, {}).code,
              ResultCode::CannotAccessOutput);
}

} // namespace
