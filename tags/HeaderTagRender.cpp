/*
 * Turns a TagSet into the header-tag form each container's encoder writes. For ID3v2 and WAV that
 * is rendered ID3v2 bytes, for Vorbis-style containers it is "NAME=value" comments, and for MP4
 * and ASF it is field pairs, with a cover picture kept separately or embedded where the container
 * allows. PictureShape fills a picture's width, height, depth and palette size by trying the PNG,
 * JPEG and GIF parsers in turn. Each parser returns untouched unless its own signature matches,
 * and the three signatures differ, so at most one of them writes.
 */
#include "tags/HeaderTagRender.h"

#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>

#include <algorithm>
#include <cstdint>

#include "tags/TagFieldList.h"
#include "tags/TagLibFields.h"

namespace {

// Reads `bytes` bytes big-endian from `at`, with no bounds check of its own. Example: 01 02 read
// with bytes 2 gives 258.
uint32_t BigEndian(const std::string& d, size_t at, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<unsigned char>(d[at + i]);
    return value;
}

uint8_t Byte(const std::string& d, size_t at) { return static_cast<unsigned char>(d[at]); }

// The PNG signature comes first, then the IHDR chunk with width at 16, height at 20, bit depth at
// 24 and colour type at 25. That is why 26 bytes are required.
void PngShape(const std::string& d, HeaderPicture& shape) {
    if (d.size() < 26 || d.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || d.compare(12, 4, "IHDR") != 0)
        return;
    shape.width = BigEndian(d, 16, 4);
    shape.height = BigEndian(d, 20, 4);
    const uint32_t bits = Byte(d, 24);
    // An indexed image's palette is 8-bit RGB whatever its index width.
    switch (Byte(d, 25)) {
    // Depth is bits per pixel: bit depth times channels for grey, RGB, grey with alpha and RGBA.
    // Example: colour type 2 at 8 bits gives 24.
    case 0: shape.depth = bits; break;
    case 2: shape.depth = bits * 3; break;
    // Example: a 4-bit index gives 16 colours. The cap of 8 keeps the count at 256 at most.
    case 3: shape.depth = 24; shape.colors = 1u << std::min<uint32_t>(bits, 8); break;
    case 4: shape.depth = bits * 2; break;
    case 6: shape.depth = bits * 4; break;
    default: break;
    }
}

// The first start-of-frame segment's precision, size and components.
void JpegShape(const std::string& d, HeaderPicture& shape) {
    if (d.size() < 4 || Byte(d, 0) != 0xFF || Byte(d, 1) != 0xD8)
        return;
    // Starts after SOI. Each segment is 0xFF, a marker and a 2-byte length that counts itself, so
    // the next one is at at + 2 + length.
    size_t at = 2;
    while (at + 4 <= d.size()) {
        if (Byte(d, at) != 0xFF)
            return;
        const uint8_t marker = Byte(d, at + 1);
        if (marker == 0xFF) { // fill
            ++at;
            continue;
        }
        // TEM, RST0 to RST7 and SOI carry no length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        // After EOI or SOS no frame header can be found without parsing entropy-coded data.
        if (marker == 0xD9 || marker == 0xDA)
            return;
        const size_t length = BigEndian(d, at + 2, 2);
        // Start-of-frame markers, leaving out C4 (Huffman tables), C8 and CC (arithmetic
        // conditioning).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                           marker != 0xC8 && marker != 0xCC;
        // Precision sits at at+4, height at at+5, width at at+7 and the component count at at+9.
        // Depth is precision times components. Example: 8 bits and 3 components give 24.
        if (frame && length >= 8 && at + 2 + 8 <= d.size()) {
            shape.height = BigEndian(d, at + 5, 2);
            shape.width = BigEndian(d, at + 7, 2);
            shape.depth = uint32_t{Byte(d, at + 4)} * Byte(d, at + 9);
            return;
        }
        at += 2 + length;
    }
}

void GifShape(const std::string& d, HeaderPicture& shape) {
    if (d.size() < 11 || (d.compare(0, 6, "GIF87a") != 0 && d.compare(0, 6, "GIF89a") != 0))
        return;
    // GIF stores the logical screen size little-endian.
    shape.width = Byte(d, 6) | (uint32_t{Byte(d, 7)} << 8);
    shape.height = Byte(d, 8) | (uint32_t{Byte(d, 9)} << 8);
    // Palette entries are 8-bit RGB. When the top bit of byte 10 is set, a global table of 2^(n+1)
    // colours follows. Example: low bits 7 give 256.
    shape.depth = 24;
    if (Byte(d, 10) & 0x80)
        shape.colors = 1u << ((Byte(d, 10) & 7) + 1);
}

// Vorbis comments keep a number and its total apart ("3/12": TRACKNUMBER=3,
// TRACKTOTAL=12), as their readers expect.
void AddNumber(std::vector<std::string>& comments, const std::string& value, const char* number,
               const char* total) {
    // Example: "3/12" gives both comments, "3" or "3/" gives only the number, and "/12" only the
    // total. substr with npos takes the whole value.
    const size_t slash = value.find('/');
    const std::string first = value.substr(0, slash);
    if (!first.empty())
        comments.push_back(std::string(number) + "=" + first);
    if (slash != std::string::npos && slash + 1 < value.size())
        comments.push_back(std::string(total) + "=" + value.substr(slash + 1));
}

std::vector<std::string> Comments(const TagSet& tags) {
    std::vector<std::string> comments;
    // Goes in TagFields() order and skips fields the set lacks.
    for (const std::string& field : TagFields()) {
        const auto found = tags.fields.find(field);
        if (found == tags.fields.end())
            continue;
        if (field == "track")
            AddNumber(comments, found->second, "TRACKNUMBER", "TRACKTOTAL");
        else if (field == "disc")
            AddNumber(comments, found->second, "DISCNUMBER", "DISCTOTAL");
        else
            comments.push_back(std::string(taglib_fields::PropertyOf(field)) + "=" +
                               found->second);
    }
    return comments;
}

TagLib::ByteVector Bytes(const std::string& data) {
    return TagLib::ByteVector(data.data(), static_cast<unsigned int>(data.size()));
}

// The picture as an Ogg comment: its FLAC PICTURE block in base64.
std::string PictureComment(const HeaderPicture& shape) {
    // The dimension fields come from PictureShape and are zero for unrecognised bytes. render()
    // serialises the block, which is then base64-encoded after the comment name.
    TagLib::FLAC::Picture picture;
    picture.setType(TagLib::FLAC::Picture::FrontCover);
    picture.setMimeType(taglib_fields::Utf8(shape.mime));
    picture.setData(Bytes(shape.data));
    picture.setWidth(static_cast<int>(shape.width));
    picture.setHeight(static_cast<int>(shape.height));
    picture.setColorDepth(static_cast<int>(shape.depth));
    picture.setNumColors(static_cast<int>(shape.colors));
    const TagLib::ByteVector text = picture.render().toBase64();
    return "METADATA_BLOCK_PICTURE=" + std::string(text.data(), text.size());
}

std::string Id3v2(const TagSet& tags) {
    TagLib::ID3v2::Tag tag;
    tag.setProperties(taglib_fields::PropertiesFrom(tags));
    // A cover replaces any APIC frame and is written as the front cover.
    if (tags.cover)
        taglib_fields::SetId3v2Cover(&tag, *tags.cover);
    // Rendered as ID3v2.4.
    const TagLib::ByteVector bytes = tag.render(TagLib::ID3v2::v4);
    return std::string(bytes.data(), bytes.size());
}

} // namespace

HeaderPicture PictureShape(const TagPicture& picture) {
    HeaderPicture shape;
    shape.mime = picture.mime;
    shape.data = picture.data;
    PngShape(picture.data, shape);
    JpegShape(picture.data, shape);
    GifShape(picture.data, shape);
    return shape;
}

std::optional<HeaderTags> RenderHeaderTags(TagContainer container, const TagSet& tags) {
    HeaderTags header;
    switch (container) {
    case TagContainer::Id3v2:
    case TagContainer::RiffWav:
        // An empty set still returns a header, only with no ID3v2 bytes; nullopt is kept for
        // containers holding no tags.
        if (!tags.Empty())
            header.id3v2 = Id3v2(tags);
        return header;
    case TagContainer::VorbisComment:
    case TagContainer::OpusComment:
        header.comments = Comments(tags);
        if (tags.cover)
            header.comments.push_back(PictureComment(PictureShape(*tags.cover)));
        return header;
    case TagContainer::Flac:
        header.comments = Comments(tags);
        if (tags.cover)
            header.picture = PictureShape(*tags.cover);
        return header;
    case TagContainer::Mp4:
        // MP4 pairs keep the command's field names.
        for (const std::string& field : TagFields())
            if (const auto found = tags.fields.find(field); found != tags.fields.end())
                header.fields.emplace_back(field, found->second);
        if (tags.cover)
            header.picture = PictureShape(*tags.cover);
        return header;
    case TagContainer::Asf:
        // ASF pairs use each field's ASF attribute name, in kFields order.
        for (const tag_fields::Field& field : tag_fields::kFields)
            if (const auto found = tags.fields.find(field.name); found != tags.fields.end())
                header.fields.emplace_back(field.asf, found->second);
        if (tags.cover) {
            header.picture = PictureShape(*tags.cover);
            // The MIME is cut at its first NUL and cleared if anything outside printable ASCII
            // remains.
            header.picture->mime = taglib_fields::TerminatedMime(tags.cover->mime);
        }
        return header;
    // Falls through to nullopt: no header tags for this container.
    case TagContainer::None:
        break;
    }
    return std::nullopt;
}
