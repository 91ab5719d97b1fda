// Strict mode is what hosts of the control rely on, byte for byte: every
// output format, and every decoder reading it back, must write exactly the
// bytes it wrote when these digests were taken. A change that moves one byte
// of a strict output fails here; one that means to must say why and take the
// new digest. The digests hold for the codec libraries of this Debian
// release (LAME, libvorbis, FAAC, opencore-amr, FFmpeg).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/AudioFixtures.h"

namespace {

uint64_t Fnv1a(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string Hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

struct StrictCase {
    const char* output;  // name of the file written from the shipped example
    const char* options; // beyond --strict
    const char* written; // digest of the output
    const char* decoded; // digest of the output read back to WAV; "" when it has no reader
};

TEST(StrictOutput, EveryFormatWritesAndReadsTheSameBytesAsBefore) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    const StrictCase cases[] = {
        {"plain.wav", "", "fb96306c554ec272", "fb96306c554ec272"},
        {"narrow.wav", "--rate 22050 --channels 1 --bits 8", "9ce02fb892bc99fb",
         "9ce02fb892bc99fb"},
        {"plain.mp3", "", "f3c4bbc207a0bbac", "9e39d307e2c079fa"},
        {"vbr.mp3", "--bitrate 96 --vbr --rate 32000", "200ef58acdbf980b", "ee56b79a20465a4e"},
        {"plain.ogg", "", "a8db5bc86bb2062c", "a69037c74eed0cff"},
        {"low.ogg", "--quality 10 --channels 1", "92bd1d20d1c18800", "deed2055dc8c55c6"},
        {"plain.aac", "", "9e2f345fee8cb733", "db6c787c2b5d886b"},
        {"plain.m4a", "--quality 60 --rate 48000", "92f31c97c394557b", "d913152fda6546b7"},
        {"plain.amr", "", "7c423d2785a8edb3", "724cd6637906628a"},
        {"dtx.amr", "--mode 3 --dtx", "a59d66af7973d447", "c66f5fd46843ef92"},
        {"mono.mmf", "--channels 1 --rate 8000", "10868863ac3a2747", ""},
        {"plain.wma", "", "84db84e35a08ffab", "eac48bde903f0607"},
    };
    fixtures::TempDir dir;
    const std::string example = std::string(DRELVOX_SOURCE_DIR) + "/examples/example.wav";
    int checked = 0;
    for (const StrictCase& c : cases) {
        const std::string out = dir.Path(c.output);
        std::string err;
        ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " convert --strict --quiet '" + example +
                                    "' '" + out + "' " + c.options + " 2>&1",
                                &err),
                  0)
            << c.output << ": " << err;
        EXPECT_EQ(Hex(Fnv1a(fixtures::ReadBytes(out))), c.written) << c.output;
        ++checked;
        if (*c.decoded == '\0')
            continue;
        const std::string back = out + ".wav";
        ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " convert --strict --quiet '" + out + "' '" +
                                    back + "' 2>&1",
                                &err),
                  0)
            << c.output << ": " << err;
        EXPECT_EQ(Hex(Fnv1a(fixtures::ReadBytes(back))), c.decoded) << c.output << " read back";
        ++checked;
    }
    EXPECT_EQ(checked, 23); // every output, and every one but MMF's read back
}

} // namespace
