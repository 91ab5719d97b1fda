/*
 * Checks how CreateDecoderForFile and OpenDecoderForFile choose a decoder class. Under strict
 * reading the choice comes from the file name's extension, matched without regard to case.
 * Extended reading accepts more extensions and falls back to the file's content when the name
 * gives no decoder or its decoder refuses. Results are checked by dynamic_cast to the expected
 * class. The code returned with a failed open tells whether the name's decoder refused, no decoder
 * matched, or the input could not be read.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "decoders/CDecAac.h"
#include "decoders/CDecAmr.h"
#include "decoders/CDecFlac.h"
#include "decoders/CDecMp3Mad.h"
#include "decoders/CDecOgg.h"
#include "decoders/CDecWav.h"
#include "engine/Result.h"
#include "job/DecoderFactory.h"
#include "support/AudioFixtures.h"

// Extended reading decodes MP3 through libmpg123 where it is built.
#ifndef DRELVOX_NO_MPG123
#include "decoders/CDecMp3Mpg123.h"
using ExtendedMp3Decoder = CDecMp3Mpg123;
#else
using ExtendedMp3Decoder = CDecMp3Mad;
#endif

TEST(DecoderFactory, FormatRowsAreCaseInsensitive) {
    EXPECT_NE(dynamic_cast<CDecMp3Mad*>(CreateDecoderForFile("Song.MP3").get()), nullptr);
    // Strict reading keeps libmad.
    EXPECT_NE(dynamic_cast<ExtendedMp3Decoder*>(
                  CreateDecoderForFile("Song.MP3", ReadingMode::Extended).get()),
              nullptr);
    // .oga and .awb get no decoder under strict reading, though .OgG and .AMR do.
    EXPECT_NE(dynamic_cast<CDecOgg*>(CreateDecoderForFile("a/b.OgG").get()), nullptr);
    EXPECT_EQ(dynamic_cast<CDecOgg*>(CreateDecoderForFile("a.oga").get()), nullptr);
    EXPECT_NE(dynamic_cast<CDecAmr*>(CreateDecoderForFile("voice.AMR").get()), nullptr);
    EXPECT_EQ(CreateDecoderForFile("voice.awb"), nullptr);
}

TEST(DecoderFactory, ChoosesByTheLastFourCharacterExtension) {
    // In these cases a decoder comes only from the text after the last dot. A dot inside a
    // directory part, with either slash style, or no dot at all gives none, while a bare ".wav"
    // still counts.
    const struct {
        const char* name;
        bool wav;
        bool any;
    } cases[] = {
        {"a.b.wav", true, true},
        {"SONG.WAV", true, true},
        {".wav", true, true},
        {"song.mpeg", false, false},
        {"noextension", false, false},
        {"x", false, false},
        {"", false, false},
        {"C:\\dir.x\\file", false, false},
        {"dir.x/file", false, false},
        {"clip.xyz", false, false},
    };
    for (const auto& c : cases) {
        auto decoder = CreateDecoderForFile(c.name);
        EXPECT_EQ(decoder != nullptr, c.any) << c.name;
        EXPECT_EQ(dynamic_cast<CDecWav*>(decoder.get()) != nullptr, c.wav) << c.name;
        if (decoder) {
            // The decoder keeps the name exactly as it was given.
            EXPECT_EQ(decoder->FileName(), c.name);
        }
    }
    // A null name gives no decoder rather than failing.
    EXPECT_EQ(CreateDecoderForFile(nullptr), nullptr);
}

TEST(DecoderFactory, ExtendedReadingKnowsMoreNamesAndAnyLength) {
    // Each name below decodes only under extended reading, including four-letter extensions such
    // as .wave and .Flac.
    const struct {
        const char* name;
        bool (*is)(CDecoder*);
    } cases[] = {
        {"book.M4B", [](CDecoder* d) { return dynamic_cast<CDecAac*>(d) != nullptr; }},
        {"tone.m4r", [](CDecoder* d) { return dynamic_cast<CDecAac*>(d) != nullptr; }},
        {"clip.m4v", [](CDecoder* d) { return dynamic_cast<CDecAac*>(d) != nullptr; }},
        {"call.3gp", [](CDecoder* d) { return dynamic_cast<CDecAac*>(d) != nullptr; }},
        {"call.3g2", [](CDecoder* d) { return dynamic_cast<CDecAac*>(d) != nullptr; }},
        {"a.oga", [](CDecoder* d) { return dynamic_cast<CDecOgg*>(d) != nullptr; }},
        {"a.ogx", [](CDecoder* d) { return dynamic_cast<CDecOgg*>(d) != nullptr; }},
        {"a.mp2", [](CDecoder* d) { return dynamic_cast<ExtendedMp3Decoder*>(d) != nullptr; }},
        {"a.MPA", [](CDecoder* d) { return dynamic_cast<ExtendedMp3Decoder*>(d) != nullptr; }},
        {"a.Flac", [](CDecoder* d) { return dynamic_cast<CDecFlac*>(d) != nullptr; }},
        {"a.wave", [](CDecoder* d) { return dynamic_cast<CDecWav*>(d) != nullptr; }},
        {"a.rf64", [](CDecoder* d) { return dynamic_cast<CDecWav*>(d) != nullptr; }},
        {"a.bw64", [](CDecoder* d) { return dynamic_cast<CDecWav*>(d) != nullptr; }},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.is(CreateDecoderForFile(c.name, ReadingMode::Extended).get())) << c.name;
        EXPECT_EQ(CreateDecoderForFile(c.name), nullptr) << c.name << " (strict)";
    }
    // Names that no row knows still get no decoder, even under extended reading.
    for (const char* none : {"song.mpeg", "clip.xyz", "noextension", "dir.x/file", "x"})
        EXPECT_EQ(CreateDecoderForFile(none, ReadingMode::Extended), nullptr) << none;
}

// The name first; its refusal (or none) sends extended reading to the
// content, and the name's refusal stands when nothing takes the file.
TEST(DecoderFactory, ExtendedOpeningFallsBackToTheContent) {
    fixtures::TempDir dir;
    fixtures::WriteWav(dir.Path("wav.ogg"), fixtures::Sine(8000, 1, 440, 0.1));
    fixtures::WriteWav(dir.Path("wav.xyz"), fixtures::Sine(8000, 1, 440, 0.1));
    std::ofstream(dir.Path("text.ogg")) << "not audio at all\n";
    std::ofstream(dir.Path("text.xyz")) << "not audio at all\n";
    const struct {
        const char* name;
        ReadingMode reading;
        bool opens;
        ResultCode refusal;
    } cases[] = {
        {"wav.ogg", ReadingMode::Strict, false, ResultCode::InvalidHeader},
        {"wav.xyz", ReadingMode::Strict, false, ResultCode::NoDecoder},
        {"wav.ogg", ReadingMode::Extended, true, ResultCode::Success},
        {"wav.xyz", ReadingMode::Extended, true, ResultCode::Success},
        {"text.ogg", ReadingMode::Extended, false, ResultCode::InvalidHeader},
        {"text.xyz", ReadingMode::Extended, false, ResultCode::NoDecoder},
        {"missing.wav", ReadingMode::Extended, false, ResultCode::CannotAccessInput},
        {"missing.xyz", ReadingMode::Extended, false, ResultCode::NoDecoder},
    };
    // A playback that seeks back reads its input again the same way.
    const auto first = OpenDecoderForFile(dir.Path("wav.xyz"), ReadingMode::Extended).decoder;
    ASSERT_NE(first, nullptr);
    // OpenDecoderAgain must match the format from the first open. Strict reading cannot reopen the
    // .xyz name, since only its content leads to a decoder.
    const WAVEFORMATEX format = first->Format();
    EXPECT_NE(OpenDecoderAgain(dir.Path("wav.xyz"), format, ReadingMode::Extended), nullptr);
    EXPECT_EQ(OpenDecoderAgain(dir.Path("wav.xyz"), format, ReadingMode::Strict), nullptr);
    for (const auto& c : cases) {
        // missing.wav reports CannotAccessInput because its name picks a decoder that then cannot
        // read the file, while missing.xyz reports NoDecoder.
        auto [decoder, status] = OpenDecoderForFile(dir.Path(c.name), c.reading);
        EXPECT_EQ(decoder != nullptr, c.opens) << c.name;
        EXPECT_EQ(status.code, c.refusal) << c.name;
        if (decoder) {
            // Every file here that opens holds WAV data, so any decoder returned must be the WAV
            // one.
            EXPECT_NE(dynamic_cast<CDecWav*>(decoder.get()), nullptr) << c.name;
        }
    }
}

// A stream one of the rows' decoders reads goes to it by its content, not
// to FFmpeg, whatever its name says: the FLAC a host's bytes hold is
// libFLAC's.
TEST(DecoderFactory, ContentUnderAnotherNameGoesToItsRowsDecoder) {
    // Skips the test when the flac tool, which makes the stream, is absent.
    REQUIRE_TOOLS("flac");
    fixtures::TempDir dir;
    fixtures::WriteWav(dir.Path("in.wav"), fixtures::Sine(8000, 1, 440, 0.1));
    ASSERT_EQ(
        fixtures::Run("flac -s -f -o '" + dir.Path("in.flac") + "' '" + dir.Path("in.wav") + "'"),
        0);
    const std::string bytes = fixtures::ReadBytes(dir.Path("in.flac"));
    // A name with no extension, one with an unknown extension and one with another decoder's
    // extension must all reach libFLAC for the same bytes.
    for (const char* name : {"noextension", "flac.bin", "flac.mp3"}) {
        std::ofstream(dir.Path(name), std::ios::binary) << bytes;
        const auto decoder = OpenDecoderForFile(dir.Path(name), ReadingMode::Extended).decoder;
        EXPECT_NE(dynamic_cast<CDecFlac*>(decoder.get()), nullptr) << name;
    }
}
