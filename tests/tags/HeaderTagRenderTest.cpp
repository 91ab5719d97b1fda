/*
 * Tests RenderHeaderTags and PictureShape. For each TagContainer it checks the form the common
 * fields take: separate comments, an ID3v2 tag, or name and value pairs. It also checks the width,
 * height, depth and colour count read from a cover's own PNG, JPEG or GIF header. The ID3v2 cover
 * case parses the rendered tag back with TagLib to see that the picture bytes survive any MIME
 * type.
 */
#include "tags/HeaderTagRender.h"

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Both track and disc carry a number and a total, the case each container splits or keeps
// differently.
const TagSet kNumbered{.fields = {{"title", "T"}, {"track", "3/12"}, {"disc", "1/2"}},
                       .cover = std::nullopt};

// Vorbis comments and FLAC keep a number and its total apart; ID3v2 keeps
// "3/12" in its one frame.
TEST(HeaderTagRender, NumbersAndTotalsAsEachContainerHoldsThem) {
    const std::vector<std::string> apart = {"TITLE=T", "TRACKNUMBER=3", "TRACKTOTAL=12",
                                            "DISCNUMBER=1", "DISCTOTAL=2"};
    for (TagContainer container :
         {TagContainer::VorbisComment, TagContainer::OpusComment, TagContainer::Flac})
        EXPECT_EQ(RenderHeaderTags(container, kNumbered)->comments, apart);
    // Without a total, only the number is written; with only a total such as /4, only DISCTOTAL
    // is.
    const TagSet alone{.fields = {{"track", "7"}, {"disc", "/4"}}, .cover = std::nullopt};
    EXPECT_EQ(RenderHeaderTags(TagContainer::Flac, alone)->comments,
              (std::vector<std::string>{"TRACKNUMBER=7", "DISCTOTAL=4"}));

    // RiffWav gets the same ID3v2.4 tag as Id3v2; only the frame id and its value are looked for.
    for (TagContainer container : {TagContainer::Id3v2, TagContainer::RiffWav}) {
        const std::string tag = RenderHeaderTags(container, kNumbered)->id3v2;
        ASSERT_EQ(tag.substr(0, 4), "ID3\x04"s);
        EXPECT_NE(tag.find("TRCK"), std::string::npos);
        EXPECT_NE(tag.find("3/12"), std::string::npos);
    }
    EXPECT_EQ(RenderHeaderTags(TagContainer::Mp4, kNumbered)->fields,
              (std::vector<std::pair<std::string, std::string>>{
                  {"title", "T"}, {"track", "3/12"}, {"disc", "1/2"}}));
    // ASF's attributes by their own names, the numbers as strings that keep
    // their totals.
    EXPECT_EQ(RenderHeaderTags(TagContainer::Asf, kNumbered)->fields,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Title", "T"}, {"WM/TrackNumber", "3/12"}, {"WM/PartOfSet", "1/2"}}));
}

// Every common field has its ASF attribute; a WM/Picture's MIME type ends at
// a NUL, as the attribute holds it, and its bytes stay whole.
TEST(HeaderTagRender, AsfAttributesForEveryFieldAndTheCover) {
    // The MIME type holds a NUL and trailing text, and the data holds a NUL, so truncation is
    // checked on the one and its absence on the other.
    TagSet tags{.fields = {}, .cover = TagPicture{"image/png\0tail"s, "\x89PNG\0\x01"s}};
    // Each field gets a distinct value named after it, so each ASF attribute can be traced to its
    // source field.
    for (const std::string& field : TagFields())
        tags.fields[field] = field + " value";
    const HeaderTags header = *RenderHeaderTags(TagContainer::Asf, tags);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Title", "title value"},
        {"Author", "artist value"},
        {"WM/AlbumTitle", "album value"},
        {"WM/AlbumArtist", "album_artist value"},
        {"WM/TrackNumber", "track value"},
        {"WM/PartOfSet", "disc value"},
        {"WM/Year", "date value"},
        {"WM/Genre", "genre value"},
        {"Description", "comment value"},
        {"WM/Composer", "composer value"},
        {"WM/Lyrics", "lyrics value"},
    };
    // Vectors compare element by element, so the attributes must also come in this order.
    EXPECT_EQ(header.fields, expected);
    ASSERT_TRUE(header.picture);
    EXPECT_EQ(header.picture->mime, "image/png");
    EXPECT_EQ(header.picture->data, tags.cover->data);
    EXPECT_EQ(header.picture->type, 3u);
}

std::string Png(uint32_t width, uint32_t height, uint8_t bits, uint8_t colorType) {
    // Signature, IHDR length 13 and type, then width and height big-endian, bit depth, colour type
    // and three zero bytes; no CRC follows.
    std::string png = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"s;
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            png += static_cast<char>(value >> shift & 0xFF);
    return png + static_cast<char>(bits) + static_cast<char>(colorType) + "\0\0\0"s;
}

// A JFIF segment, then a start of frame (`marker`) of 8-bit samples.
std::string Jpeg(char marker, uint16_t width, uint16_t height, uint8_t components) {
    // Start of image, a JFIF segment whose length 6 covers its length bytes and four letters, then
    // the frame segment: length 17, precision 8, height and width big-endian, the component count
    // and 9 zero bytes.
    return "\xFF\xD8\xFF\xE0\0\x06JFIF\xFF"s + marker + "\0\x11\x08"s +
           static_cast<char>(height >> 8) + static_cast<char>(height & 0xFF) +
           static_cast<char>(width >> 8) + static_cast<char>(width & 0xFF) +
           static_cast<char>(components) + std::string(9, '\0');
}

TEST(HeaderTagRender, PictureShapeFromTheImagesOwnHeader) {
    // Depth is bits per pixel: 8-bit RGB is 3 × 8 = 24, 16-bit RGBA is 4 × 16 = 64, and a JPEG
    // gets 8 per component. The 4-bit indexed PNG reports depth 24 and 2^4 = 16 colours. The GIF's
    // little-endian width 0x0120 is 288 and its height is 16, and its 8 colours are 2^(2 + 1),
    // taken from the low bits of 0xF2.
    const struct {
        const char* what;
        std::string data;
        uint32_t width, height, depth, colors;
    } cases[] = {
        {"png rgb", Png(16, 9, 8, 2), 16, 9, 24, 0},
        {"png rgba 16-bit", Png(300, 200, 16, 6), 300, 200, 64, 0},
        {"png grey", Png(1, 1, 1, 0), 1, 1, 1, 0},
        {"png indexed", Png(5, 6, 4, 3), 5, 6, 24, 16},
        {"jpeg baseline", Jpeg('\xC0', 640, 480, 3), 640, 480, 24, 0},
        {"jpeg progressive grey", Jpeg('\xC2', 4464, 2, 1), 4464, 2, 8, 0},
        {"gif", "GIF89a\x20\x01\x10\0\xF2\0\0"s, 288, 16, 24, 8},
        {"png cut short", Png(16, 9, 8, 2).substr(0, 20), 0, 0, 0, 0},
        {"jpeg without a frame", "\xFF\xD8\xFF\xDA\0\x02"s, 0, 0, 0, 0},
        {"jpeg whose segment runs past the end", "\xFF\xD8\xFF\xE0\xFF\xFF"s, 0, 0, 0, 0},
        {"not an image", "hello, world", 0, 0, 0, 0},
    };
    // Unreadable or cut-short images give zeros, while the data and the MIME type pass through
    // unchanged in every case.
    for (const auto& c : cases) {
        const HeaderPicture shape = PictureShape({"image/x", c.data});
        EXPECT_EQ(shape.width, c.width) << c.what;
        EXPECT_EQ(shape.height, c.height) << c.what;
        EXPECT_EQ(shape.depth, c.depth) << c.what;
        EXPECT_EQ(shape.colors, c.colors) << c.what;
        EXPECT_EQ(shape.data, c.data) << c.what;
        EXPECT_EQ(shape.mime, "image/x") << c.what;
    }
}

// The MIME type ends at a NUL in an ID3v2 picture frame: one inside it,
// or a character TagLib writes as one, shifted the rest into the picture's
// bytes.
TEST(HeaderTagRender, Id3v2CoverKeepsItsBytesWhateverItsMimeType) {
    const struct {
        std::string mime, kept;
    } cases[] = {
        {"image/png", "image/png"},
        {"image/png\0tail"s, "image/png"},
        {"\0image/png"s, ""},
        {"image/p\xC4\x80g", ""}, // U+0100: its low byte is a NUL
        {"image/\xFF\xFE", ""},
        {"", ""},
    };
    // The trailing NUL and low bytes check that the picture is kept byte for byte, not cut at a
    // NUL.
    const std::string data = Png(2, 2, 8, 2) + "\0\x01\x02"s;
    for (const auto& c : cases) {
        const TagSet tags{.fields = {{"title", "T"}}, .cover = TagPicture{c.mime, data}};
        const std::string rendered = RenderHeaderTags(TagContainer::Id3v2, tags)->id3v2;
        TagLib::ByteVector bytes(rendered.data(), static_cast<unsigned int>(rendered.size()));
        TagLib::ByteVectorStream stream(bytes);
        // Reads the rendered tag back through TagLib's MPEG parser without audio properties, since
        // the stream holds only the tag.
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        ASSERT_TRUE(file.ID3v2Tag()) << c.kept;
        const TagLib::ID3v2::FrameList frames = file.ID3v2Tag()->frameList("APIC");
        ASSERT_EQ(frames.size(), 1u) << c.kept;
        const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
        ASSERT_TRUE(picture) << c.kept;
        EXPECT_EQ(std::string(picture->picture().data(), picture->picture().size()), data)
            << c.kept;
        EXPECT_EQ(picture->mimeType().to8Bit(), c.kept);
        // The title still reads T, so the cover frame did not swallow or shift the other frame.
        EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(), "T") << c.kept;
    }
}

} // namespace
