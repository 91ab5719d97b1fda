#include <gtest/gtest.h>

#include "decoders/CDecMp3Mad.h"
#include "decoders/CDecOgg.h"
#include "decoders/CDecWav.h"
#include "job/DecoderFactory.h"

TEST(DecoderFactory, FormatRowsAreCaseInsensitive) {
    EXPECT_NE(dynamic_cast<CDecMp3Mad*>(CreateDecoderForFile("Song.MP3").get()), nullptr);
    EXPECT_NE(dynamic_cast<CDecOgg*>(CreateDecoderForFile("a/b.OgG").get()), nullptr);
    EXPECT_EQ(dynamic_cast<CDecOgg*>(CreateDecoderForFile("a.oga").get()), nullptr);
}

TEST(DecoderFactory, ChoosesByTheLastFourCharacterExtension) {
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
            EXPECT_EQ(decoder->fileName, c.name);
        }
    }
    EXPECT_EQ(CreateDecoderForFile(nullptr), nullptr);
}
