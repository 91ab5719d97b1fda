#include "tags/TagWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "support/AudioFixtures.h"
#include "support/TagProbe.h"
#include "tags/TagReader.h"

namespace {

using fixtures::TempDir;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// What the reference tools say of a file: nothing where they know no check
// for its format, their complaint otherwise.
std::string ToolComplaint(const std::string& path, const std::string& format) {
    std::string out;
    if (format == "flac")
        return fixtures::Run("flac -s -t " + Quoted(path) + " 2>&1", &out) == 0 ? "" : out;
    if (format == "opus")
        fixtures::Run("opusinfo " + Quoted(path) + " 2>&1", &out);
    else if (format == "ogg")
        fixtures::Run("ogginfo " + Quoted(path) + " 2>&1", &out);
    else
        return {};
    for (const char* word : {"WARNING", "Warning", "ERROR", "Error"})
        if (out.find(word) != std::string::npos)
            return out;
    return {};
}

struct TaggedInput {
    const char* name;
    const char* options;
    bool cover; // ffmpeg's muxer attaches one
};

class TagsAcrossFormats : public ::testing::TestWithParam<TaggedInput> {};

// Every common field an input holds (as ffprobe reads it, and as TagLib
// does) reads back the same from every output, written to a file and, where
// the format can go onto a pipe, to standard output; the cover comes out
// byte for byte, and the reference tools find the streams whole. Vorbis
// comments keep the track's and the disc's totals apart.
TEST_P(TagsAcrossFormats, TheCommandCarriesEveryFieldAndTheCover) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe", "flac", "opusinfo", "ogginfo", "metaflac");
    TempDir dir;
    const std::string cover = dir.Path("cover.png");
    fixtures::WriteCoverPng(cover);
    const TaggedInput& input = GetParam();
    const struct {
        const char* format;
        bool piped; // written to standard output
    } outputs[] = {
        {"mp3", false}, {"ogg", false},  {"opus", false}, {"flac", false}, {"m4a", false},
        {"wma", false}, {"wav", false},  {"mp3", true},   {"ogg", true},   {"opus", true},
        {"wav", true},  {"wma", true},
    };
    {
        const std::string in = dir.Path(input.name);
        ASSERT_TRUE(fixtures::WriteTaggedInput(in, input.cover ? cover : "", input.options))
            << input.name;
        std::map<std::string, std::string> held;
        for (const auto& [field, value] : fixtures::FfprobeTags(in))
            if (fixtures::kFixtureTags.contains(field))
                held[field] = value;
        const TagSet read = DescribeFile(in).tags;
        ASSERT_EQ(held["title"], fixtures::kFixtureTags.at("title")) << input.name;
        const std::string picture = input.cover ? fixtures::FfmpegCover(in) : "";
        ASSERT_EQ(picture.empty(), !input.cover) << input.name;
        for (const auto& output : outputs) {
            const std::string what =
                std::string(input.name) + " -> " + output.format + (output.piped ? " (pipe)" : "");
            const std::string out = dir.Path(std::string(input.name) + (output.piped ? ".p." : ".") +
                                             output.format);
            const std::string convert = fixtures::CliPath() + " convert -q " + Quoted(in);
            if (output.piped) {
                const std::string status = dir.Path("status");
                fixtures::Run("{ " + convert + " - --format " + output.format + "; echo $? > " +
                              Quoted(status) + "; } | cat > " + Quoted(out));
                ASSERT_EQ(fixtures::ReadBytes(status), "0\n") << what;
            } else {
                ASSERT_EQ(fixtures::Run(convert + " " + Quoted(out)), 0) << what;
            }
            const auto carried = fixtures::FfprobeTags(out);
            for (const auto& [field, value] : held) {
                const auto found = carried.find(field);
                EXPECT_TRUE(found != carried.end() && found->second == value)
                    << what << ": " << field << " '"
                    << (found == carried.end() ? "(none)" : found->second) << "' for '" << value
                    << "'";
            }
            const std::string format = output.format;
            if (format == "flac" || format == "ogg" || format == "opus") {
                for (const char* number : {"track", "disc"})
                    EXPECT_EQ(carried.contains(number + std::string("total")),
                              held.contains(number) &&
                                  held.at(number).find('/') != std::string::npos)
                        << what << ": " << number;
            }
            if (input.cover) {
                EXPECT_EQ(fixtures::FfmpegCover(out), picture) << what;
            }
            // TagLib reads back every field and the cover it read from the
            // input.
            const TagSet back = DescribeFile(out).tags;
            for (const auto& [field, value] : read.fields) {
                const auto found = back.fields.find(field);
                EXPECT_TRUE(found != back.fields.end() && found->second == value)
                    << what << ": TagLib's " << field << " '"
                    << (found == back.fields.end() ? "(none)" : found->second) << "' for '" << value
                    << "'";
            }
            EXPECT_EQ(back.cover.has_value(), read.cover.has_value()) << what;
            if (read.cover && back.cover) {
                EXPECT_TRUE(back.cover->data == read.cover->data) << what << ": TagLib's cover";
            }
            EXPECT_EQ(ToolComplaint(out, format), "") << what;
        }
    }
    if (std::string(input.name) != "v23.mp3")
        return;
    // The cover read back from the containers ffmpeg cannot attach one in.
    const std::string picture = fixtures::FfmpegCover(dir.Path("v23.mp3"));
    for (const char* format : {"ogg", "opus", "wma", "wav"}) {
        const std::string in = dir.Path(std::string("v23.mp3.") + format);
        const std::string out = in + ".m4a";
        ASSERT_EQ(
            fixtures::Run(fixtures::CliPath() + " convert -q " + Quoted(in) + " " + Quoted(out)),
            0);
        EXPECT_EQ(fixtures::FfmpegCover(out), picture) << format << " -> m4a";
    }
    // A FLAC picture block states the cover's real size and depth.
    std::string block;
    fixtures::Run("metaflac --list --block-type=PICTURE " + Quoted(dir.Path("v23.mp3.flac")),
                  &block);
    for (const char* line : {"width: 16", "height: 16", "depth: 24", "MIME type: image/png"})
        EXPECT_NE(block.find(line), std::string::npos) << line << " in\n" << block;
}

INSTANTIATE_TEST_SUITE_P(
    TagWriter, TagsAcrossFormats,
    ::testing::Values(TaggedInput{"v23.mp3", "-c:a libmp3lame -id3v2_version 3", true},
                      TaggedInput{"v24.mp3", "-c:a libmp3lame -id3v2_version 4", true},
                      TaggedInput{"in.ogg", "-c:a libvorbis", false},
                      TaggedInput{"in.opus", "-c:a libopus", false},
                      TaggedInput{"in.m4a", "-c:a aac", true},
                      TaggedInput{"in.wma", "-c:a wmav2", false},
                      TaggedInput{"info.wav", "", false},
                      // read through FFmpeg in extended mode
                      TaggedInput{"in.flac", "", true}),
    [](const ::testing::TestParamInfo<TaggedInput>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// Tags the disk has no room for fail the conversion as a write error (a
// file size limit stands in for a full disk: the sound alone would fit, its
// tags do not), and leave nothing behind: the output gets its name only
// once whole.
TEST(TagWriter, TagsTheDiskCannotHoldAreAWriteError) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    TempDir dir;
    const std::string cover = dir.Path("cover.png");
    fixtures::WriteCoverPng(cover);
    const std::string in = dir.Path("in.mp3");
    ASSERT_TRUE(fixtures::WriteTaggedInput(in, cover, "-c:a libmp3lame"));
    const std::string bare = dir.Path("bare.wma");
    ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " convert -q --no-tags " + Quoted(in) + " " +
                            Quoted(bare)),
              0);
    const std::string sound = fixtures::ReadBytes(bare);

    const std::string out = dir.Path("limited.wma");
    const size_t blocks = (sound.size() + 1023) / 1024; // the sound fits, its tags do not
    const std::string lyrics(4096, 'l');
    std::string err;
    EXPECT_EQ(fixtures::Run("bash -c 'trap \"\" XFSZ; ulimit -f " + std::to_string(blocks) +
                                "; exec " + fixtures::CliPath() + " convert -q " + Quoted(in) +
                                " " + Quoted(out) + " --tag lyrics=" + lyrics + "' 2>&1",
                            &err),
              1);
    EXPECT_EQ(err, "Write error.\n" + out + ": File too large\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")),
                            std::filesystem::directory_iterator()),
              3)
        << "no tagged copy is left behind";
}

// A tagged WMA is written in one pass, as every output is: the command
// never reads its output back, and writes each byte of it once but for the
// header and the data object's start, which the muxer states again at the
// end (strace's account of the command's reads and writes in the output's
// folder).
TEST(TagWriter, ATaggedWmaIsWrittenInOnePass) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe", "strace");
    TempDir inputs, outputs;
    const std::string cover = inputs.Path("cover.png");
    fixtures::WriteCoverPng(cover);
    const std::string in = inputs.Path("in.mp3");
    ASSERT_TRUE(fixtures::WriteTaggedInput(in, cover, "-c:a libmp3lame", 5.0));
    const std::string out = outputs.Path("out.wma"), log = inputs.Path("strace.log");
    // The leak check cannot run under strace.
    ASSERT_EQ(fixtures::Run("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y "
                            "-e trace=read,pread64,readv,write,pwrite64,writev "
                            "-e signal=none -o " +
                            Quoted(log) + " " + fixtures::CliPath() + " convert -q " + Quoted(in) +
                            " " + Quoted(out) + " --tag title=Once"),
              0);
    EXPECT_EQ(fixtures::FfprobeTags(out)["title"], "Once");
    const std::string bytes = fixtures::ReadBytes(out);
    ASSERT_GT(bytes.size(), 30u);
    uint64_t header = 0;
    for (int i = 7; i >= 0; --i)
        header = header << 8 | static_cast<uint8_t>(bytes[16 + i]);
    // "1234  write(6</tmp/x/#123>(deleted), "..."..., 4096) = 4096"
    std::istringstream calls(fixtures::ReadBytes(log));
    uint64_t written = 0;
    const std::string folder = "<" + outputs.Path("");
    for (std::string line; std::getline(calls, line);) {
        const size_t open = line.find('(');
        const size_t name = line.find_first_not_of("0123456789 ");
        const size_t path = line.find_first_not_of("0123456789", open + 1);
        if (open == std::string::npos || name > open || path == std::string::npos ||
            line.compare(path, folder.size(), folder) != 0)
            continue;
        const std::string call = line.substr(name, open - name);
        EXPECT_EQ(call.find("read"), std::string::npos) << "the output is read: " << line;
        const size_t equals = line.rfind("= ");
        if (call.find("write") != std::string::npos && equals != std::string::npos)
            written += std::stoull(line.substr(equals + 2));
    }
    // The header and the data object's first 50 bytes, written twice.
    EXPECT_EQ(written, bytes.size() + header + 50) << "a file of " << bytes.size() << " bytes";
}

// A cover too large for the output's container is left out with a note;
// the output stays whole and keeps its other tags. A FLAC metadata block's
// length has 24 bits: a 17 MiB picture would wrap it. Every other container
// holds one that large; a FLAC picture block just fitting is kept.
TEST(TagWriter, ACoverTooLargeForTheContainerIsLeftOut) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe", "flac");
    TempDir dir;
    const std::string bare = dir.Path("bare.mp3");
    ASSERT_TRUE(fixtures::WriteTaggedInput(
        bare, "", "-c:a libmp3lame -map_metadata -1 -write_xing 0 -id3v2_version 0", 0.2));
    auto syncsafe = [](size_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>(value >> (21 - 7 * i) & 0x7F);
        return bytes;
    };
    auto frame = [&](const std::string& id, const std::string& body) {
        return id + syncsafe(body.size()) + std::string(2, '\0') + body;
    };
    // An MP3 titled "Big" with a PNG cover of `size` bytes: a small image
    // with a private chunk of random bytes after its header.
    const std::string png = dir.Path("cover.png");
    fixtures::WriteCoverPng(png);
    const std::string image = fixtures::ReadBytes(png);
    std::mt19937 random(7);
    auto input = [&](const std::string& name, size_t size) {
        const size_t extra = size - image.size() - 12;
        std::string picture = image.substr(0, 33) + std::string(4, '\0') + "prVt";
        for (int i = 0; i < 4; ++i)
            picture[33 + i] = static_cast<char>(extra >> (24 - 8 * i) & 0xFF);
        picture.reserve(size);
        while (picture.size() < 41 + extra)
            picture += static_cast<char>(random());
        picture += std::string(4, '\0') + image.substr(33);
        const std::string frames = frame("TIT2", "\3Big") +
                                   frame("APIC", std::string("\0image/png\0\x03\0", 13) + picture);
        const std::string path = dir.Path(name);
        std::ofstream(path, std::ios::binary)
            << "ID3\x04" << std::string(2, '\0') << syncsafe(frames.size()) << frames
            << fixtures::ReadBytes(bare);
        return path;
    };
    // 32 bytes of fields and the MIME type beside the data, in a block that
    // libFLAC writes with its 4-byte header through 16 MiB.
    const size_t flacMost = (size_t{1} << 24) - 4 - 32 - 9;
    const std::string big = input("big.mp3", 17 << 20);
    const std::string fits = input("fits.mp3", flacMost);
    const std::string over = input("over.mp3", flacMost + 1);
    const struct {
        std::string in;
        const char* format;
        bool kept;
    } cases[] = {
        {big, "flac", false}, {fits, "flac", true}, {over, "flac", false},
        {big, "mp3", true},   {big, "ogg", true},   {big, "opus", true},
        {big, "m4a", true},   {big, "wma", true},   {big, "wav", true},
    };
    for (const auto& c : cases) {
        const std::string what = c.in + " -> " + c.format;
        const std::string out = c.in + "." + c.format;
        std::string err;
        ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " convert -q " + Quoted(c.in) + " " +
                                    Quoted(out) + " 2>&1",
                                &err),
                  0)
            << what << ": " << err;
        EXPECT_EQ(err, c.kept ? ""
                              : "drelvox: " + c.in +
                                    ": its cover is too large for a FLAC metadata block and was "
                                    "left out\n")
            << what;
        std::string check;
        EXPECT_EQ(fixtures::Run(std::string(c.format) == "flac"
                                    ? "flac -t -s " + Quoted(out) + " 2>&1"
                                    : "ffprobe -v error " + Quoted(out) + " 2>&1",
                                &check),
                  0)
            << what << ": " << check;
        EXPECT_EQ(check, "") << what;
        EXPECT_EQ(fixtures::FfprobeTags(out)["title"], "Big") << what;
        const FileFacts facts = DescribeFile(out);
        EXPECT_EQ(facts.tags.cover ? facts.tags.cover->data.size() : 0,
                  c.kept ? DescribeFile(c.in).tags.cover->data.size() : 0)
            << what;
    }
}

} // namespace
