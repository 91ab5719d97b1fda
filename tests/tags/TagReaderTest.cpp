/*
 * Tests DescribeFile and the command's `info` and `convert` against files built during the test by
 * ffmpeg, sox, the command itself or ID3 bytes put together by hand. Each test then compares what
 * the command reports with ffprobe's reading or with the expected FileFacts. The JSON from `info
 * --json` is read with a regex rather than a parser, so a key the output lacks comes back as
 * "(missing)" and fails its comparison. Tests that need the reference tools skip or require them
 * before making any file.
 */
#include "tags/TagReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/AudioFixtures.h"
#include "support/TagProbe.h"

namespace {

using fixtures::TempDir;

// Wraps the path in single quotes so that spaces in it survive the shell command line.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string JsonValue(const std::string& json, const std::string& key) {
    std::smatch match;
    // Matches `"key": ` followed by a quoted string, an unsigned integer or null, with exactly one
    // space after the colon; the key goes into the pattern unescaped, so it must hold no regex
    // metacharacters.
    const std::regex pattern("\"" + key + "\": (\"([^\"]*)\"|[0-9]+|null)");
    if (!std::regex_search(json, match, pattern))
        return "(missing)";
    // Group 2 is a string's content without its quotes; for a number or null only group 1 matched,
    // so `"bit_rate": 96000` gives "96000" and `"bit_rate": null` gives "null".
    return match[2].matched ? match[2].str() : match[1].str();
}

// `drelvox info --json` says what ffprobe says: the container among its
// names, the codec, the average bit rate, and the tags.
TEST(TagReader, InfoAgreesWithFfprobeForEveryFormat) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    TempDir dir;
    // When `sox` is set, the file is made by sox with those options and `options` goes unused.
    const struct {
        const char* name;
        const char* options;
        bool tags; // the container holds ffmpeg's tags
        // ffmpeg's encoder, else sox's (ffmpeg has no AMR-NB encoder here)
        const char* sox = nullptr;
    } files[] = {
        {"a.mp3", "-c:a libmp3lame -b:a 96k", true},
        {"vbr.mp3", "-c:a libmp3lame -q:a 4", true},
        {"a.ogg", "-c:a libvorbis", true},
        {"a.opus", "-c:a libopus", true},
        {"a.m4a", "-c:a aac", true},
        {"a.wma", "-c:a wmav2", true},
        {"a.wav", "", true},
        {"a.flac", "", true},
        {"a.aac", "-c:a aac", false},
        {"a.amr", "", false, "-r 8000 -c 1 -b 16 -t amr-nb"},
    };
    for (const auto& file : files) {
        const std::string path = dir.Path(file.name);
        if (file.sox)
            ASSERT_EQ(fixtures::Run("sox -n " + std::string(file.sox) + " " + Quoted(path) +
                                    " synth 0.5 sine 440"),
                      0);
        else
            // Long enough that a header frame weighs little in the average.
            ASSERT_TRUE(fixtures::WriteTaggedInput(path, "", file.options, 5)) << file.name;
        std::string ours, theirs;
        ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " info --json " + Quoted(path), &ours), 0)
            << file.name;
        // With `default=nw=1` ffprobe prints bare key=value lines without section wrappers, which
        // the loop below splits at the first '='.
        fixtures::Run(
            "ffprobe -v error -show_entries format=format_name,bit_rate:stream=codec_name "
            "-of default=nw=1 " +
                Quoted(path),
            &theirs);
        std::map<std::string, std::string> probe;
        std::istringstream lines(theirs);
        for (std::string line; std::getline(lines, line);)
            if (const size_t equals = line.find('='); equals != std::string::npos)
                probe.emplace(line.substr(0, equals), line.substr(equals + 1));
        EXPECT_EQ(JsonValue(ours, "codec"), probe["codec_name"]) << file.name;
        const std::string container = JsonValue(ours, "container");
        // format_name can list several comma-separated names, such as "mov,mp4,m4a,3gp,3g2,mj2";
        // putting commas around both sides makes only a whole name match, never part of one.
        EXPECT_NE(("," + probe["format_name"] + ",").find("," + container + ","), std::string::npos)
            << file.name << ": " << container << " among " << probe["format_name"];
        // A raw ADTS stream states no duration, and so no average; AMR's
        // duration is the decoder's estimate, not the file's.
        const std::string bitRate = JsonValue(ours, "bit_rate");
        if (bitRate != "null" && !file.sox) {
            // The tolerance is 2% of our figure, so 96000 passes against anything from 94080 to
            // 97920.
            EXPECT_NEAR(std::stod(bitRate), std::stod(probe["bit_rate"]), 0.02 * std::stod(bitRate))
                << file.name;
        }
        if (file.tags) {
            // The title is checked against the fixture's own value, the artist against what
            // ffprobe reads from the same file.
            EXPECT_EQ(JsonValue(ours, "title"), fixtures::kFixtureTags.at("title")) << file.name;
            EXPECT_EQ(JsonValue(ours, "artist"), fixtures::FfprobeTags(path)["artist"])
                << file.name;
        }
    }
}

// An MMF (which no decoder reads) names its wave's coding as FFmpeg does.
TEST(TagReader, MmfNamesItsWaveCoding) {
    TempDir dir;
    const std::string input = dir.Path("in.wav"), output = dir.Path("out.mmf");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 0.5));
    // Both options convert into the same output path in turn, and each result is checked before
    // the next overwrites it.
    for (const auto& [option, codec] :
         {std::pair{"--adpcm", "adpcm_yamaha"}, std::pair{"--pcm", "pcm_s16be"}}) {
        ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " convert -q " + Quoted(input) + " " +
                                Quoted(output) + " " + option),
                  0);
        const FileFacts facts = DescribeFile(output);
        EXPECT_EQ(facts.container, "mmf") << option;
        EXPECT_EQ(facts.codec, codec) << option;
    }
}

// An MP4's edit list states the priming and the padding (FFmpeg writes no
// iTunSMPB): `info` gives them as ffprobe's packets show them, the first
// packet's negative time being the priming.
TEST(TagReader, Mp4EditListGivesDelayAndPadding) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    TempDir dir;
    const std::string wav = dir.Path("in.wav");
    fixtures::WriteWav(wav, fixtures::Sine(44100, 2, 440, 1.3));
    const struct {
        const char* name;
        std::string make;
    } cases[] = {
        {"ffmpeg, 44.1 kHz stereo", "ffmpeg -v error -i " + Quoted(wav) + " -c:a aac"},
        {"ffmpeg, 22.05 kHz mono",
         "ffmpeg -v error -i " + Quoted(wav) + " -c:a aac -ar 22050 -ac 1"},
        {"ours", fixtures::CliPath() + " convert -q " + Quoted(wav)},
    };
    for (const auto& c : cases) {
        const std::string m4a = dir.Path("out.m4a");
        // Removing the last case's file means no maker meets an existing output and no case reads
        // the previous one.
        std::filesystem::remove(m4a);
        ASSERT_EQ(fixtures::Run(c.make + " " + Quoted(m4a)), 0) << c.name;
        std::string first, stream, ours;
        // `-read_intervals %+#1` reads just the first packet, and `csv=p=0` prints its pts as a
        // bare number.
        fixtures::Run("ffprobe -v error -select_streams a -show_entries packet=pts "
                      "-read_intervals %+#1 -of csv=p=0 " +
                          Quoted(m4a),
                      &first);
        fixtures::Run("ffprobe -v error -select_streams a -show_entries "
                      "stream=nb_frames,duration_ts -of csv=p=0 " +
                          Quoted(m4a),
                      &stream);
        ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " info --json " + Quoted(m4a), &ours), 0);
        // The first pts is negative by the priming, so a pts of -1024 gives a delay of 1024.
        const long long delay = -std::stoll(first);
        long long durationTs = 0, frames = 0;
        // The csv line is read as duration_ts and then nb_frames.
        ASSERT_EQ(std::sscanf(stream.c_str(), "%lld,%lld", &durationTs, &frames), 2) << stream;
        // Requiring a positive delay keeps the check from passing when both sides report none.
        ASSERT_GT(delay, 0) << c.name;
        EXPECT_EQ(JsonValue(ours, "encoder_delay"), std::to_string(delay)) << c.name;
        // Each AAC frame holds 1024 samples. For example, 1.3 s at 44100 Hz is 57330 samples; with
        // a delay of 1024 that makes 57 frames, and 57 * 1024 - 1024 - 57330 = 14 samples of
        // padding.
        EXPECT_EQ(JsonValue(ours, "encoder_padding"),
                  std::to_string(frames * 1024 - delay - durationTs))
            << c.name;
    }
}

// Damaged tags: a frame that runs past the end of the file, a picture that
// says it is 2 GB, chapters (or tables of contents) nested 20 000 deep,
// which TagLib would read by calling itself 20 000 times. None stops the
// reading or the conversion of the sound behind them; chapters as real
// files nest them keep their tags.
TEST(TagReader, ADamagedTagNeverStopsTheConversion) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg");
    TempDir dir;
    const std::string clean = dir.Path("clean.mp3");
    // The clean file has no metadata, no Xing frame and no ID3v2 tag, so its bytes are bare audio
    // frames, and each case puts its own tag in front of them.
    ASSERT_TRUE(fixtures::WriteTaggedInput(clean, "",
                                           "-c:a libmp3lame -map_metadata -1 "
                                           "-write_xing 0 -id3v2_version 0"));
    const std::string sound = fixtures::ReadBytes(clean);
    // Writes four big-endian bytes: 8 bits each, or 7 bits each for an ID3 syncsafe size. For
    // example, 200 becomes 00 00 01 48 as a syncsafe size.
    auto be32 = [](uint32_t value, bool syncsafe) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>(syncsafe ? (value >> (21 - 7 * i)) & 0x7F
                                                  : (value >> (24 - 8 * i)) & 0xFF);
        return bytes;
    };
    auto id3 = [&](char version, const std::string& frames) {
        // The ID3 header is "ID3", the version byte, zero revision and flag bytes, then the
        // syncsafe size of the frames.
        return std::string("ID3") + version + std::string(2, '\0') +
               be32(static_cast<uint32_t>(frames.size()), true) + frames;
    };
    // A 12-byte TIT2 frame: a 10-byte header and a 2-byte body made of encoding byte 3 followed by
    // "x".
    const std::string title = "TIT2" + be32(2, true) + std::string(2, '\0') + "\3x";
    // Each chapter's fields, then the next chapter; a title innermost.
    auto nested = [&](const std::string& id, int depth) {
        // CHAP fields are element ID "c" with its NUL and 16 zero bytes; CTOC fields are ID "t", a
        // flags byte, an entry count of 1 and child ID "u".
        const std::string fields = id == "CHAP" ? std::string("c\0", 2) + std::string(16, '\0')
                                                : std::string("t\0\x03\x01u\0", 6);
        std::string frames;
        frames.reserve(depth * (10 + fields.size()) + title.size());
        for (int level = 0; level < depth; ++level) {
            // Each frame's size counts its own fields plus every frame after it, so each frame
            // contains the next. For example, two CHAP levels have 18 bytes of fields each: level
            // 0 claims 18 + 28 + 12 = 58 bytes and level 1 claims 18 + 12 = 30.
            const size_t inside = (depth - level - 1) * (10 + fields.size()) + title.size();
            frames += id + be32(static_cast<uint32_t>(fields.size() + inside), true) +
                      std::string(2, '\0') + fields;
        }
        return frames + title;
    };
    // The APIC body holds encoding 0, the MIME type with its NUL, a picture-type byte, an empty
    // description and the start of a PNG signature.
    const std::string apicBody = std::string("\0image/png\0\x03\0", 13) + "\x89PNG";
    const struct {
        const char* name;
        std::string tag;
        bool skipped;
    } cases[] = {
        {"frame_past_end",
         id3('\x04', "TIT2" + be32(0x0FFFFFFF, true) + std::string(2, '\0') + "\x03" + "abc"),
         true},
        {"picture_2gb",
         id3('\x03', "APIC" + be32(0x7FFFFFFF, false) + std::string(2, '\0') + apicBody), true},
        {"chapters_20000_deep", id3('\x04', title + nested("CHAP", 20000)), true},
        {"contents_20000_deep", id3('\x04', title + nested("CTOC", 20000)), true},
        {"chapters_2_deep", id3('\x04', title + nested("CTOC", 1) + nested("CHAP", 2)), false},
    };
    for (const auto& c : cases) {
        const std::string in = dir.Path(std::string(c.name) + ".mp3");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // DescribeFile opens it.
        std::ofstream(in, std::ios::binary) << c.tag << sound;
        const FileFacts facts = DescribeFile(in);
        EXPECT_EQ(facts.container, "mp3") << c.name;
        EXPECT_EQ(facts.codec, "mp3") << c.name;
        EXPECT_EQ(facts.tagsSkipped, c.skipped) << c.name;
        // A skipped tag loses even the well-formed title frame placed before the damage, so the
        // whole tag is dropped.
        EXPECT_EQ(facts.tags.fields.count("title"), c.skipped ? 0u : 1u) << c.name;
        std::string info;
        EXPECT_EQ(fixtures::Run(fixtures::CliPath() + " info " + Quoted(in) + " 2>&1", &info), 0)
            << c.name << ": " << info;
        // `info` exits with 0 either way and prints the note only when the tags were skipped.
        EXPECT_EQ(info.find("tags: damaged, not read") != std::string::npos, c.skipped)
            << c.name << ": " << info;
        const std::string out = dir.Path(std::string(c.name) + ".ogg");
        std::string err;
        EXPECT_EQ(fixtures::Run(fixtures::CliPath() + " convert -q " + Quoted(in) + " " +
                                    Quoted(out) + " 2>&1",
                                &err),
                  0)
            << c.name << ": " << err;
        // stderr holds exactly that one note, or nothing at all.
        EXPECT_EQ(err, c.skipped
                           ? "drelvox: " + in + ": its tags could not be read and were left out\n"
                           : "")
            << c.name;
        EXPECT_GT(fixtures::DecodeWithFfmpeg(out).Frames(), 0u) << c.name;
    }
}

} // namespace
