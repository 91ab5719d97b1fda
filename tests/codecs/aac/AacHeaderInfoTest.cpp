#include "codecs/aac/AacHeaderInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/AudioFixtures.h"

namespace {

// An ADTS frame of `length` bytes (header included) at sampling index
// `rateIndex`: only the fields the parse reads are set.
std::string AdtsFrame(unsigned length, unsigned rateIndex = 4) {
    std::string frame(std::max(length, 10u), '\0');
    frame[0] = '\xFF';
    frame[1] = '\xF1';
    frame[2] = static_cast<char>(0x40 | (rateIndex & 15) << 2);
    frame[3] = static_cast<char>(0x80 | ((length >> 11) & 3));
    frame[4] = static_cast<char>((length >> 3) & 0xFF);
    frame[5] = static_cast<char>((length & 7) << 5);
    return frame;
}

std::string AdtsFrames(int count, unsigned length, unsigned rateIndex = 4) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += AdtsFrame(length, rateIndex);
    return bytes;
}

// An ID3v2 header announcing `size` bytes of tag body, and that body.
std::string Id3Tag(uint32_t size) {
    std::string tag = "ID3\x04";
    tag += '\0';
    tag += '\0';
    for (int shift : {21, 14, 7, 0})
        tag += static_cast<char>((size >> shift) & 0x7F);
    return tag + std::string(size, 'x');
}

// "ADIF", then the flags and the 23-bit bitrate, then padding; with the
// copyright id present its 72 bits sit between the first flag and the rest.
std::string Adif(uint32_t bitrate, bool copyrightId, size_t padding) {
    std::string bits = copyrightId ? "1" : "0";
    if (copyrightId)
        bits += std::string(72, '1');
    bits += "000";
    for (int b = 22; b >= 0; --b)
        bits += (bitrate >> b) & 1 ? '1' : '0';
    while (bits.size() % 8)
        bits += '0';
    std::string bytes = "ADIF";
    for (size_t i = 0; i < bits.size(); i += 8)
        bytes += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
    return bytes + std::string(padding, '\0');
}

TEST(ReadAacHeaderInfo, Table) {
    const std::string tag = Id3Tag(300);
    const struct {
        const char* name;
        std::string bytes;
        int result;
        int headerType;
        int32_t length;
        uint32_t tagBytes;
        uint32_t bitrate;
    } cases[] = {
        // 431 frames at 44.1 kHz are 10.007 s: whole seconds only.
        {"431 ADTS frames at 44.1 kHz", AdtsFrames(431, 12), 0, 2, 10000, 0, 0},
        {"ADTS at 8 kHz", AdtsFrames(40, 12, 11), 0, 2, 5000, 0, 0},
        {"under a second", AdtsFrames(43, 12), 0, 2, 0, 0, 0},
        {"ID3v2 tag, then ADTS", tag + AdtsFrames(431, 12), 0, 2, 10000, 310, 0},
        // A frame shorter than the bytes read for its header ends the count
        // without being counted.
        {"frame length below 10", AdtsFrames(100, 12) + AdtsFrame(7) + AdtsFrames(400, 12), 0, 2,
         2000, 0, 0},
        {"reserved sampling index", AdtsFrames(50, 12, 13), -1, 2, 0, 0, 0},
        {"ADIF", Adif(64000, false, 7992), 0, 1, 1000, 0, 64000},
        {"ADIF with copyright id", Adif(128000, true, 15983), 0, 1, 1000, 0, 128000},
        {"ID3v2 tag, then ADIF", tag + Adif(8000, false, 992), 0, 1, 1000, 310, 8000},
        {"ADIF without a bitrate", Adif(0, false, 100), 0, 1, 0, 0, 0},
        {"ADIF cut short", std::string("ADIF\x00", 5), 0, 1, 0, 0, 0},
        {"AD but not ADIF", "ADXX" + std::string(100, '\0'), -1, 0, 0, 0, 0},
        {"no header", std::string(100, 'x'), -1, 0, 0, 0, 0},
        {"empty", "", -1, 0, 0, 0, 0},
        {"tag only", tag, -1, 0, 0, 310, 0},
        {"tag larger than the file", Id3Tag(300).substr(0, 50), -1, 0, 0, 310, 0},
    };
    fixtures::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path("in.aac");
        std::ofstream(path, std::ios::binary).write(c.bytes.data(), c.bytes.size());
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        AacHeaderInfo info;
        info.length = -5;
        EXPECT_EQ(ReadAacHeaderInfo(file, info), c.result);
        std::fclose(file);
        if (c.result != 0)
            continue;
        EXPECT_EQ(info.headerType, c.headerType);
        EXPECT_EQ(info.length, c.length);
        EXPECT_EQ(info.tagBytes, c.tagBytes);
        EXPECT_EQ(info.bitrate, c.bitrate);
    }
}

} // namespace
