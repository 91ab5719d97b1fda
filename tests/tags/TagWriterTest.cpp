#include "tags/TagWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/AudioFixtures.h"
#include "support/TagProbe.h"
#include "tags/TagReader.h"

namespace {

using fixtures::TempDir;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Every common field an input holds (as ffprobe reads it) reads back the same
// from every output, and the cover comes out byte for byte.
TEST(TagWriter, TheCommandCarriesEveryFieldAndTheCoverAcrossFormats) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    TempDir dir;
    const std::string cover = dir.Path("cover.png");
    fixtures::WriteCoverPng(cover);
    const struct {
        const char* name;
        const char* options;
        bool cover; // ffmpeg's muxer attaches one
    } inputs[] = {
        {"v23.mp3", "-c:a libmp3lame -id3v2_version 3", true},
        {"v24.mp3", "-c:a libmp3lame -id3v2_version 4", true},
        {"in.ogg", "-c:a libvorbis", false},
        {"in.m4a", "-c:a aac", true},
        {"in.wma", "-c:a wmav2", false},
        {"info.wav", "", false},
        {"in.flac", "", true}, // read through FFmpeg in extended mode
    };
    const char* outputs[] = {"mp3", "ogg", "m4a", "wma", "wav"};
    for (const auto& input : inputs) {
        const std::string in = dir.Path(input.name);
        ASSERT_TRUE(fixtures::WriteTaggedInput(in, input.cover ? cover : "", input.options))
            << input.name;
        std::map<std::string, std::string> held;
        for (const auto& [field, value] : fixtures::FfprobeTags(in))
            if (fixtures::kFixtureTags.contains(field))
                held[field] = value;
        ASSERT_EQ(held["title"], fixtures::kFixtureTags.at("title")) << input.name;
        const std::string picture = input.cover ? fixtures::FfmpegCover(in) : "";
        ASSERT_EQ(picture.empty(), !input.cover) << input.name;
        for (const char* format : outputs) {
            const std::string out = dir.Path(std::string(input.name) + "." + format);
            ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " convert -q " + Quoted(in) + " " +
                                    Quoted(out)),
                      0)
                << input.name << " -> " << format;
            const auto carried = fixtures::FfprobeTags(out);
            for (const auto& [field, value] : held) {
                const auto found = carried.find(field);
                EXPECT_TRUE(found != carried.end() && found->second == value)
                    << input.name << " -> " << format << ": " << field << " '"
                    << (found == carried.end() ? "(none)" : found->second) << "' for '" << value
                    << "'";
            }
            if (input.cover) {
                EXPECT_EQ(fixtures::FfmpegCover(out), picture) << input.name << " -> " << format;
            }
        }
    }
    // The cover read back from the containers ffmpeg cannot attach one in.
    const std::string picture = fixtures::FfmpegCover(dir.Path("v23.mp3"));
    for (const char* format : {"ogg", "wma", "wav"}) {
        const std::string in = dir.Path(std::string("v23.mp3.") + format);
        const std::string out = in + ".m4a";
        ASSERT_EQ(
            fixtures::Run(fixtures::CliPath() + " convert -q " + Quoted(in) + " " + Quoted(out)),
            0);
        EXPECT_EQ(fixtures::FfmpegCover(out), picture) << format << " -> m4a";
    }
}

// Tags that cannot be saved leave the file as it was: the container is not
// the file's, or the disk takes no more (a file size limit stands in for a
// full disk; the conversion then ends with a write error).
TEST(TagWriter, AFailedSaveLeavesTheSoundAsItWas) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    TempDir dir;
    const std::string cover = dir.Path("cover.png");
    fixtures::WriteCoverPng(cover);
    const std::string in = dir.Path("in.mp3");
    ASSERT_TRUE(fixtures::WriteTaggedInput(in, cover, "-c:a libmp3lame"));
    const std::string bare = dir.Path("bare.mp3");
    ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " convert -q --no-tags " + Quoted(in) + " " +
                            Quoted(bare)),
              0);
    const std::string sound = fixtures::ReadBytes(bare);

    const TagSet tags{.fields = {{"title", "x"}}, .cover = std::nullopt};
    EXPECT_FALSE(WriteTags(bare, TagContainer::Mp4, tags));
    EXPECT_EQ(fixtures::ReadBytes(bare), sound);
    EXPECT_TRUE(WriteTags("/dev/null", TagContainer::Id3v2, tags)); // holds none, fails none

    const std::string out = dir.Path("limited.mp3");
    const size_t blocks = (sound.size() + 1023) / 1024; // the sound fits, its tags do not
    std::string err;
    EXPECT_EQ(fixtures::Run("bash -c 'trap \"\" XFSZ; ulimit -f " + std::to_string(blocks) +
                                "; exec " + fixtures::CliPath() + " convert -q " + Quoted(in) +
                                " " + Quoted(out) + "' 2>&1",
                            &err),
              1);
    EXPECT_EQ(err, "Write error.\n");
    EXPECT_EQ(fixtures::ReadBytes(out), sound);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")),
                            std::filesystem::directory_iterator()),
              4)
        << "no tagged copy is left behind";
}

} // namespace
