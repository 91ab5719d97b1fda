/*
 * Checks SniffContent's verdict, handing it a FILE opened over the bytes. It covers the head bytes
 * of each container it names, headers behind an ID3 tag, and bytes it must reject: a RIFF that is
 * not WAVE, AMR-WB, an MPEG sync with no frame after it, text and an empty stream.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "job/ContentSniff.h"

namespace {

// Takes the bytes by value so the buffer fmemopen reads stays alive until SniffContent returns. A
// failed open yields nullopt, the same answer as an unrecognised stream.
std::optional<FormatId> Sniff(std::string bytes) {
#ifdef _WIN32
    // No streams over memory there: a temporary file holds the bytes.
    FILE* file = std::tmpfile();
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        if (file)
            std::fclose(file);
        return std::nullopt;
    }
    // Rewinds after writing so the sniffer starts at the first byte.
    std::rewind(file);
#else
    FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file)
        return std::nullopt;
#endif
    const auto format = SniffContent(file);
    std::fclose(file);
    return format;
}

// Two MPEG-1 Layer III frames of 128 kbit/s at 44.1 kHz (417 bytes each):
// the header scan confirms the first by the second.
std::string Mp3Frames() {
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\x00';
    return frame + frame + frame;
}

// Puts a 20-byte ID3 prefix before `behind`; the explicit length keeps its zero bytes.
std::string Id3(const std::string& behind) {
    return std::string("ID3\x04\x00\x00\x00\x00\x00\x0A", 10) + std::string(10, '\0') + behind;
}

TEST(ContentSniff, NamesTheDecoderOfEachContainer) {
    // Literals holding zero bytes get an explicit length, because a plain char pointer would end
    // at the first zero.
    const std::string asfGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",
                              16);
    const struct {
        const char* what;
        std::string head;
        std::optional<FormatId> format;
    } cases[] = {
        {"RIFF", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), FormatId::Wav},
        {"RF64", "RF64\xFF\xFF\xFF\xFFWAVEds64", FormatId::Wav},
        {"BW64", "BW64\xFF\xFF\xFF\xFFWAVEds64", FormatId::Wav},
        {"RIFF that is not WAVE", std::string("RIFF\x24\x00\x00\x00AVI LIST", 16), std::nullopt},
        {"Ogg", "OggS" + std::string(20, '\0'), FormatId::Ogg},
        {"MP4", std::string("\x00\x00\x00\x20", 4) + "ftypM4A \x00\x00\x00\x00", FormatId::Mp4},
        {"AMR", "#!AMR\n\x3C", FormatId::Amr},
        {"AMR-WB is not ours", "#!AMR-WB\n", std::nullopt},
        {"ASF", asfGuid + "more", FormatId::Wma},
        {"ADIF", "ADIF\x00\x00\x00\x00", FormatId::Aac},
        {"ADTS", std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7), FormatId::Aac},
        {"MPEG audio", Mp3Frames(), FormatId::Mp3},
        {"ID3 before MPEG audio", Id3(Mp3Frames()), FormatId::Mp3},
        {"ID3 before ADTS", Id3(std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7)), FormatId::Aac},
        {"an MPEG sync no frame follows",
         std::string("\xFF\xFB\x90\x00", 4) + std::string(1000, 'x'), std::nullopt},
        {"FLAC", "fLaC\x00\x00\x00\x22", FormatId::Flac},
        {"ID3 before FLAC", Id3("fLaC\x00\x00\x00\x22"), FormatId::Flac},
        {"text", "hello, world", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sniff(c.head), c.format) << c.what;
}

} // namespace
