#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "engine/Result.h"
#include "job/FormatTable.h"
#include "support/AudioFixtures.h"

namespace {

// A rate left to the input stays the input's unless the format cannot carry
// it: MPEG audio has nothing below 8 kHz.
TEST(FormatTable, DefaultOutputRateIsTheInputsAboveTheFormatsFloor) {
    const struct {
        FormatId format;
        uint32_t input, expected;
    } cases[] = {
        {FormatId::Mp3, 6000, 8000}, {FormatId::Mp3, 8000, 8000}, {FormatId::Mp3, 11025, 11025},
        {FormatId::Wav, 6000, 6000}, {FormatId::Ogg, 4000, 4000}, {FormatId::Mmf, 4000, 4000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultOutputRate(FormatFor(c.format), c.input), c.expected)
            << FormatFor(c.format).name << " from " << c.input;
}

// What each row says it reads and writes here (the tests' build has every
// runtime a row asks about: the Windows Media one and the SMAF libraries),
// and a row that reads opens a file of its format made by a reference tool
// under the row's first name, with the file's rate and channels.
TEST(FormatTable, EachRowReadsWhatItSaysAndWritesWhatItSays) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "sox");
    const struct {
        FormatId id;
        bool reads, writes;
        const char* make; // the tool's command, {out} the file; null: not read
        uint32_t rate;
        uint16_t channels;
    } cases[] = {
        {FormatId::Wav, true, true, "sox -n -r 22050 -c 2 -b 16 {out} synth 0.5 sine 440", 22050,
         2},
        {FormatId::Mp3, true, true, "ffmpeg {tone} -ac 2 -c:a libmp3lame {out}", 22050, 2},
        {FormatId::Ogg, true, true, "ffmpeg {tone} -ac 2 -c:a libvorbis {out}", 22050, 2},
        {FormatId::Aac, true, true, "ffmpeg {tone} -ac 2 -c:a aac -f adts {out}", 22050, 2},
        {FormatId::Mp4, true, true, "ffmpeg {tone} -ac 2 -c:a aac {out}", 22050, 2},
        {FormatId::Amr, true, true, "sox -n -r 8000 -c 1 -t amr-nb {out} synth 0.5 sine 440", 8000,
         1},
        {FormatId::Mmf, false, true, nullptr, 0, 0},
        {FormatId::Wma, true, true, "ffmpeg {tone} -ac 2 -c:a wmav2 {out}", 22050, 2},
        {FormatId::Flac, true, true, "ffmpeg {tone} -ac 2 -c:a flac {out}", 22050, 2},
        {FormatId::Opus, false, true, nullptr, 0, 0},
    };
    ASSERT_EQ(std::size(cases), Formats().size()) << "a row without a case";
    fixtures::TempDir dir;
    for (const auto& c : cases) {
        const FormatRow& row = FormatFor(c.id);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CanRead(row), c.reads);
        EXPECT_EQ(CanWrite(row), c.writes);
        if (!c.make)
            continue;
        const std::string file = dir.Path(std::string("made") + row.extensions[0]);
        std::string command = c.make;
        command.replace(command.find("{out}"), 5, "'" + file + "'");
        if (const size_t tone = command.find("{tone}"); tone != std::string::npos)
            command.replace(tone, 6,
                            "-v error -y -f lavfi -i sine=frequency=440:sample_rate=22050:"
                            "duration=0.5");
        ASSERT_EQ(fixtures::Run(command + " 2>/dev/null"), 0) << command;
        const std::unique_ptr<CDecoder> decoder =
            row.makeDecoder(file.c_str(), ReadingMode::Strict);
        if (!decoder->Open()) {
            ADD_FAILURE() << "refused: " << ResultMessage(decoder->OpenStatus().code);
            continue;
        }
        EXPECT_EQ(decoder->Format().nSamplesPerSec, c.rate);
        EXPECT_EQ(decoder->Format().nChannels, c.channels);
    }
}

} // namespace
