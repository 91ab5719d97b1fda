/*
 * Exercises the WscCnv export loaded from the library in the test module's directory. SetUp loads
 * it, resolves the function and fills the default contents info; Convert must not run before that.
 * Convert passes a canonical WAV image built by WaveImage, a contents block, an output buffer and
 * a status array prefilled with 0xEE. It returns the call's value, the status codes and the output
 * cut to the returned length. Tests check exact status code lists on refusal, the too-small-buffer
 * reply, the SMAF fields read back by fixtures::ReadSmaf, and a lossless PCM round trip.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "engine/ByteOrder.h"
#include "platform/DynamicLibrary.h"
#include "smaf/WscCnv.h"
#include "support/AudioFixtures.h"
#include "support/SmafReader.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct WaveShape {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    std::vector<int16_t> samples; // interleaved; 16-bit layouts only
};

// Writes a 44-byte header at fixed offsets. 800 mono 16-bit samples give 1600 data bytes, a RIFF
// size of 1636 and a byte rate of 16000; the data size is always two bytes per sample whatever
// bits says.
Bytes WaveImage(const WaveShape& shape) {
    const uint16_t blockAlign = static_cast<uint16_t>(shape.channels * shape.bits / 8);
    const auto dataBytes = static_cast<uint32_t>(shape.samples.size() * 2);
    Bytes image(44 + dataBytes);
    std::memcpy(image.data(), "RIFF", 4);
    PutLittleEndian(&image[4], 36 + dataBytes, 4);
    std::memcpy(&image[8], "WAVEfmt ", 8);
    PutLittleEndian(&image[16], 16, 4);
    PutLittleEndian(&image[20], shape.formatTag, 2);
    PutLittleEndian(&image[22], shape.channels, 2);
    PutLittleEndian(&image[24], shape.rate, 4);
    PutLittleEndian(&image[28], shape.rate * blockAlign, 4);
    PutLittleEndian(&image[32], blockAlign, 2);
    PutLittleEndian(&image[34], shape.bits, 2);
    std::memcpy(&image[36], "data", 4);
    PutLittleEndian(&image[40], dataBytes, 4);
    for (size_t i = 0; i < shape.samples.size(); ++i)
        PutLittleEndian(&image[44 + 2 * i], static_cast<uint16_t>(shape.samples[i]), 2);
    return image;
}

std::vector<int16_t> Ramp(size_t count) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(static_cast<int>(i * 37 % 65536) - 32768);
    return samples;
}

struct Result {
    int32_t value = 0;
    uint32_t codes[smaf::kStatusCodes] = {};
    Bytes output;
};

class WscCnvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library.reset(
            platform::LoadLibraryA((platform::ModuleDirectory() + smaf::kWscLibrary).c_str()));
        ASSERT_TRUE(library) << "wscma5.dll is built beside the library";
        convert = reinterpret_cast<smaf::WscCnvFunction>(
            platform::GetProcAddress(library.get(), smaf::kWscCnvName));
        ASSERT_NE(convert, nullptr);
        info.contentsClass = 1;
        info.contentsType = 0xF9;
    }

    // The default output is 1 MiB, and contents fall back to the fixture's info.
    Result Convert(const Bytes& image, uint32_t mode, size_t outputBytes = 1 << 20,
                   const smaf::CntInfo* contents = nullptr) {
        Result result;
        result.output.resize(outputBytes);
        uint8_t status[smaf::kStatusBytes];
        std::memset(status, 0xEE, sizeof status); // stale codes must not survive
        result.value =
            convert(image.data(), static_cast<uint32_t>(image.size()), contents ? contents : &info,
                    result.output.data(), static_cast<uint32_t>(outputBytes), status, mode);
        // Only sizeof codes bytes are read, so any code the call left unwritten keeps the 0xEE
        // filler and fails comparison against zero.
        std::memcpy(result.codes, status, sizeof result.codes);
        // Only a positive value is a length; kFailed, kOutputTooSmall and other non-positive
        // replies leave the buffer at full size.
        if (result.value > 0)
            result.output.resize(static_cast<size_t>(result.value));
        return result;
    }

    platform::LibraryHandle library;
    smaf::WscCnvFunction convert = nullptr;
    smaf::CntInfo info{};
};

TEST_F(WscCnvTest, RefusesWhatItCannotConvertWithItsStatusCodes) {
    struct Call {
        WaveShape shape{1, 1, 8000, 16, Ramp(800)};
        uint32_t mode = smaf::kModeAdpcm;
        smaf::CntInfo contents{};
        Bytes image;
    };
    using Spoil = std::function<void(Call&)>;
    const struct {
        const char* what;
        // before runs before the image is built, so shape changes appear in the header; after
        // edits the finished bytes.
        Spoil before; // on the arguments
        Spoil after;  // on the finished image
        // The leading status codes expected in order; the rest must be zero.
        std::vector<uint32_t> codes;
    } cases[] = {
        {"unknown mode", [](Call& c) { c.mode = 0x5003; }, {}, {smaf::kInvalidDllMode}},
        {"text field ends before it starts",
         [](Call& c) {
             c.contents.texts[3].start = 8;
             c.contents.texts[3].end = 4;
             c.contents.texts[3].storageEnd = 16;
         },
         {},
         {smaf::kInvalidCntInfo}},
        {"not RIFF", {}, [](Call& c) { c.image[0] = 'X'; }, {smaf::kNotWave}},
        {"shorter than a RIFF header", {}, [](Call& c) { c.image.resize(10); }, {smaf::kNotWave}},
        {"RIFF size past the image",
         {},
         [](Call& c) { PutLittleEndian(&c.image[4], 1 << 20, 4); },
         {smaf::kInvalidWaveChunk}},
        {"data chunk past the RIFF end",
         {},
         [](Call& c) { PutLittleEndian(&c.image[40], 1 << 20, 4); },
         {smaf::kInvalidWaveChunk}},
        {"no data chunk", {}, [](Call& c) { c.image[36] = 'x'; }, {smaf::kInvalidWaveChunk}},
        {"float samples", [](Call& c) { c.shape.formatTag = 3; }, {}, {smaf::kInvalidWaveFormat}},
        {"three channels",
         [](Call& c) {
             c.shape.channels = 3;
             // 900 samples keep the data a whole number of three-channel frames.
             c.shape.samples = Ramp(900);
         },
         {},
         {smaf::kNotMonoOrStereo}},
        {"8-bit to ADPCM", [](Call& c) { c.shape.bits = 8; }, {}, {smaf::kCannotConvert8Bit}},
        {"8-bit to PCM",
         [](Call& c) {
             c.shape.bits = 8;
             c.mode = smaf::kModePcm;
         },
         {},
         {smaf::kInvalidBitsPerSample}},
        {"three channels of 24 bits",
         [](Call& c) {
             c.shape.channels = 3;
             c.shape.bits = 24;
         },
         {},
         {smaf::kNotMonoOrStereo, smaf::kInvalidBitsPerSample}},
        {"16000 Hz", [](Call& c) { c.shape.rate = 16000; }, {}, {smaf::kInvalidSamplingFrequency}},
        {"12000 Hz PCM",
         [](Call& c) {
             c.shape.rate = 12000;
             c.mode = smaf::kModePcm;
         },
         {},
         {smaf::kInvalidSamplingFrequency}},
        {"no samples", [](Call& c) { c.shape.samples.clear(); }, {}, {smaf::kInadequatePlaytime}},
        {"longer than one play event can last",
         [](Call& c) {
             c.shape.rate = 4000;
             // 3,304,000 samples at 4000 Hz last 826 seconds.
             c.shape.samples.assign(4000 * 826, 0);
         },
         {},
         {smaf::kInadequatePlaytime}},
    };
    for (const auto& c : cases) {
        Call call;
        // Starts from the fixture's contents class and type, so only the spoiled field differs.
        call.contents = info;
        if (c.before)
            c.before(call);
        call.image = WaveImage(call.shape);
        if (c.after)
            c.after(call);
        // A 16 MiB buffer keeps output size out of the reasons for failure, even for the
        // 826-second image.
        const Result result = Convert(call.image, call.mode, 1 << 24, &call.contents);
        EXPECT_EQ(result.value, smaf::kFailed) << c.what;
        std::vector<uint32_t> expected = c.codes;
        expected.resize(smaf::kStatusCodes, 0);
        EXPECT_EQ(std::vector<uint32_t>(result.codes, result.codes + smaf::kStatusCodes), expected)
            << c.what;
    }
}

TEST_F(WscCnvTest, AsksForALargerBufferUntilTheFileFits) {
    const Bytes image = WaveImage({1, 1, 8000, 16, Ramp(1001)});
    const Result fitted = Convert(image, smaf::kModeAdpcm);
    ASSERT_GT(fitted.value, 0);
    const auto needed = static_cast<size_t>(fitted.value);
    // One byte short yields kOutputTooSmall rather than a partial file.
    EXPECT_EQ(Convert(image, smaf::kModeAdpcm, needed - 1).value, smaf::kOutputTooSmall);
    const Result exact = Convert(image, smaf::kModeAdpcm, needed);
    // An exact fit produces the same bytes, so the result does not depend on spare space.
    EXPECT_EQ(exact.output, fitted.output);
}

TEST_F(WscCnvTest, WaveDataFollowsFormAndChannels) {
    const struct {
        uint32_t mode;
        uint16_t channels;
        uint8_t waveType; // stereo << 7 | format << 4 | rate code (11025 Hz: 2)
        uint8_t baseBit;
        size_t waveBytes; // for 1001 frames
    } cases[] = {
        {smaf::kModeAdpcm, 1, 0x12, 0, 501}, // two samples a byte, the odd last one padded
        {smaf::kModeAdpcm, 2, 0x92, 0, 1001},
        {smaf::kModePcm, 1, 0x02, 3, 2002},
        {smaf::kModePcm, 2, 0x82, 3, 4004},
    };
    for (const auto& c : cases) {
        const Result result =
            Convert(WaveImage({1, c.channels, 11025, 16, Ramp(1001 * c.channels)}), c.mode);
        ASSERT_GT(result.value, 0) << c.mode << "/" << c.channels;
        const fixtures::Smaf smaf =
            fixtures::ReadSmaf({result.output.begin(), result.output.end()});
        EXPECT_TRUE(smaf.valid);
        EXPECT_EQ(smaf.waveType, c.waveType) << c.mode << "/" << c.channels;
        EXPECT_EQ(smaf.baseBit, c.baseBit);
        EXPECT_EQ(smaf.wave.size(), c.waveBytes);
    }
}

TEST_F(WscCnvTest, PcmModeKeepsEverySample) {
    for (uint16_t channels : {1, 2}) {
        // 8000 samples: two seconds mono, or 4000 stereo frames at 4000 Hz.
        const std::vector<int16_t> samples = Ramp(2 * 4000);
        const Result call = Convert(WaveImage({1, channels, 4000, 16, samples}), smaf::kModePcm);
        ASSERT_GT(call.value, 0) << channels;
        const fixtures::Smaf smaf = fixtures::ReadSmaf({call.output.begin(), call.output.end()});
        ASSERT_TRUE(smaf.valid);
        // Class and type are carried over from the fixture's info set in SetUp.
        EXPECT_EQ(smaf.contentsClass, 1);
        EXPECT_EQ(smaf.contentsType, 0xF9);
        EXPECT_EQ(smaf.Stereo(), channels == 2);
        EXPECT_EQ(smaf.Format(), 0);
        EXPECT_EQ(smaf.baseBit, 3);
        EXPECT_EQ(smaf.Rate(), 4000);
        // PCM output must hold every input sample unchanged, interleaving included.
        EXPECT_EQ(smaf.Pcm(), samples);
    }
}

TEST_F(WscCnvTest, NeedsTheConverterLibraryBesideIt) {
    fixtures::TempDir dir;
    const std::string lonely = dir.Path(smaf::kWscLibrary);
    // Only the library itself is copied, so nothing else from the module directory sits beside the
    // copy.
    std::filesystem::copy_file(platform::ModuleDirectory() + smaf::kWscLibrary, lonely);
    platform::LibraryHandle alone(platform::LoadLibraryA(lonely.c_str()));
    ASSERT_TRUE(alone);
    // convert now points into the copy, which stays loaded until alone goes out of scope after the
    // call.
    convert = reinterpret_cast<smaf::WscCnvFunction>(
        platform::GetProcAddress(alone.get(), smaf::kWscCnvName));
    const Result call = Convert(WaveImage({1, 1, 8000, 16, Ramp(100)}), smaf::kModeAdpcm);
    EXPECT_EQ(call.value, smaf::kFailed);
    EXPECT_EQ(call.codes[0], smaf::kConverterMissing);
    // kConverterMissing is the only code reported.
    EXPECT_EQ(call.codes[1], 0u);
}

} // namespace
