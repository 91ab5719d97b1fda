// libFuzzer harness for the tags a writer puts into its own header: the
// input becomes a tag set (any bytes as values, a cover of any bytes under
// any MIME type), which goes for every container as a conversion takes it
// (what does not fit left out, then rendered), and each rendering is read
// back where that is cheap: the ID3v2 tag through our walk and TagLib, the
// Vorbis comment packet by its own lengths, the Ogg picture comment as a
// FLAC PICTURE block. No files and no encoders.
//
// The input is records, one after another:
//   0x00-0x7F  a field: TagFields()[byte % count], a two-byte little-endian
//              length, that many bytes (fewer at the end); with 0x40 the
//              value is repeated (1 + the next byte) * 64 times, to 128 KiB
//   0x80-0xFF  the cover: a one-byte MIME length, the MIME type, then the
//              rest of the input is the picture
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <vorbis/codec.h>

#include <opusenc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "encoders/CEncOgg.h"
#include "encoders/CEncWma.h"
#include "engine/AsfObjectIds.h"
#include "tags/HeaderTagRender.h"
#include "tags/Id3v2TagCheck.h"
#include "tags/TagSet.h"
#include "tags/TagWriter.h"
#include "wmruntime/AsfHeaderAttributes.h"

namespace {

constexpr size_t kMostValue = size_t{1} << 17;
constexpr size_t kMostReadBack = size_t{1} << 15;

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "tagwrite: %s\n", what);
    std::abort();
}

void Check(bool holds, const char* what) {
    if (!holds)
        Fault(what);
}

TagSet TagSetOf(const uint8_t* data, size_t size) {
    TagSet tags;
    const std::vector<std::string>& fields = TagFields();
    size_t at = 0;
    while (at < size) {
        const uint8_t kind = data[at++];
        if (kind & 0x80) {
            size_t mimeSize = 0;
            if (at < size) {
                mimeSize = data[at++];
                mimeSize = std::min(mimeSize, size - at);
            }
            TagPicture cover;
            cover.mime.assign(reinterpret_cast<const char*>(data + at), mimeSize);
            at += mimeSize;
            cover.data.assign(reinterpret_cast<const char*>(data + at), size - at);
            tags.cover = std::move(cover);
            break;
        }
        size_t length = 0;
        if (at < size)
            length = data[at++];
        if (at < size)
            length |= size_t{data[at++]} << 8;
        size_t times = 1;
        if ((kind & 0x40) && at < size)
            times = (size_t{data[at++]} + 1) * 64;
        length = std::min(length, size - at);
        // 128 KiB at most: past any 16-bit length, cheap enough to copy
        // into every container each execution (the rooms' own limits, 16
        // MiB and more, are the tag writer's tests').
        if (length > 0)
            times = std::min(times, kMostValue / length);
        std::string value;
        for (size_t i = 0; i < times; ++i)
            value.append(reinterpret_cast<const char*>(data + at), length);
        at += length;
        tags.fields[fields[kind % fields.size()]] = std::move(value);
    }
    return tags;
}

uint32_t Big32(const std::string& d, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(d[at + i]);
    return value;
}

bool PlainAscii(const std::string& text) {
    return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The whole tag: header, frames; the walk finds nothing unfit; TagLib reads
// back a plain title and the cover's bytes.
void CheckId3v2(const TagSet& tags, const std::string& rendered) {
    Check(rendered.empty() == tags.Empty(), "an ID3v2 tag for no tags, or none for some");
    if (rendered.empty())
        return;
    Check(rendered.size() >= 10 && rendered.compare(0, 3, "ID3") == 0 && rendered[3] == 4,
          "an ID3v2.4 header");
    uint32_t body = 0;
    for (size_t i = 6; i < 10; ++i) {
        Check((static_cast<unsigned char>(rendered[i]) & 0x80) == 0, "a synchsafe tag size");
        body = (body << 7) | static_cast<unsigned char>(rendered[i]);
    }
    Check(10 + size_t{body} == rendered.size(), "the tag's size is its length");

    TagLib::ByteVector bytes(rendered.data(), static_cast<unsigned int>(rendered.size()));
    TagLib::ByteVectorStream stream(bytes);
    Check(UnfitId3v2Tags(stream, Id3v2Places{.mpeg = true}).empty(),
          "the rendered tag fails the ID3v2 walk");
    // TagLib takes each NUL of a text frame for another value: a long
    // value of NULs costs it seconds under the sanitizers, its own time.
    if (rendered.size() > kMostReadBack)
        return;
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    TagLib::ID3v2::Tag* read = file.ID3v2Tag();
    Check(read != nullptr, "TagLib reads no tag back");
    if (const auto title = tags.fields.find("title");
        title != tags.fields.end() && !title->second.empty() && PlainAscii(title->second))
        Check(read->title().to8Bit(true) == title->second, "the title read back differs");
    if (tags.cover) {
        const TagLib::ID3v2::FrameList pictures = read->frameList("APIC");
        Check(pictures.size() == 1, "not one picture read back");
        const auto* picture =
            dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
        Check(picture != nullptr &&
                  picture->picture() ==
                      TagLib::ByteVector(tags.cover->data.data(),
                                         static_cast<unsigned int>(tags.cover->data.size())),
              "the picture read back differs");
        if (PlainAscii(tags.cover->mime))
            Check(picture->mimeType().to8Bit() == tags.cover->mime,
                  "the MIME type read back differs");
    }
}

bool LegalKey(const std::string& comment) {
    const size_t equals = comment.find('=');
    return equals != std::string::npos && equals > 0 &&
           std::all_of(comment.begin(), comment.begin() + static_cast<long>(equals),
                       [](char c) { return c >= 0x20 && c <= 0x7D && c != '='; });
}

// A FLAC PICTURE block: every length inside it, and the picture's bytes.
void CheckPictureBlock(const std::string& block, const HeaderPicture& shape) {
    size_t at = 4;
    auto skip = [&](const char* what) {
        Check(at + 4 <= block.size(), what);
        const uint32_t length = Big32(block, at);
        Check(length <= block.size() - at - 4, what);
        at += 4 + length;
        return at - length;
    };
    skip("a picture's MIME length past its block");
    skip("a picture's description length past its block");
    Check(at + 16 <= block.size(), "a picture's shape past its block");
    Check(Big32(block, at) == shape.width && Big32(block, at + 4) == shape.height &&
              Big32(block, at + 8) == shape.depth && Big32(block, at + 12) == shape.colors,
          "a picture's shape differs from its header");
    at += 16;
    const size_t data = skip("a picture's data length past its block");
    Check(at == block.size(), "bytes after a picture's data");
    Check(block.compare(data, std::string::npos, shape.data) == 0, "a picture's bytes differ");
}

std::string Base64Decoded(const std::string& text) {
    static const std::string kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Check(text.size() % 4 == 0, "base64 of a length not a multiple of 4");
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const size_t digit = kDigits.find(c);
        Check(digit != std::string::npos, "not base64");
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>(bits >> count & 0xFF));
        }
    }
    return out;
}

// The packet the Ogg Vorbis writer makes, taken apart by its own lengths.
void CheckVorbisPacket(const std::vector<std::string>& comments) {
    vorbis_comment none;
    vorbis_comment_init(&none);
    ogg_packet empty;
    Check(vorbis_commentheader_out(&none, &empty) == 0, "libvorbis made no comment packet");
    const std::vector<unsigned char> made = VorbisCommentPacket(empty, comments);
    ogg_packet_clear(&empty);
    vorbis_comment_clear(&none);
    Check(made.empty() == comments.empty(), "a comment packet for no comments, or none for some");
    if (made.empty())
        return;
    const std::string_view packet(reinterpret_cast<const char*>(made.data()), made.size());
    Check(packet.compare(0, 7, "\x03vorbis") == 0, "a comment packet's start");
    size_t at = 7;
    auto length = [&]() -> size_t {
        Check(at + 4 <= packet.size(), "a comment length past the packet");
        const uint32_t value = static_cast<unsigned char>(packet[at]) |
                               static_cast<unsigned char>(packet[at + 1]) << 8 |
                               static_cast<unsigned char>(packet[at + 2]) << 16 |
                               uint32_t{static_cast<unsigned char>(packet[at + 3])} << 24;
        at += 4;
        return value;
    };
    const size_t vendor = length();
    Check(vendor <= packet.size() - at, "a vendor past the packet");
    at += vendor;
    Check(length() == comments.size(), "the packet's comment count");
    for (const std::string& comment : comments) {
        const size_t size = length();
        Check(size <= packet.size() - at && packet.compare(at, size, comment) == 0,
              "a comment in the packet differs");
        at += size;
    }
    Check(at + 1 == packet.size() && packet[at] == 1, "the packet's framing bit");
}

void CheckComments(const TagSet& tags, const std::vector<std::string>& comments) {
    for (const std::string& comment : comments)
        Check(LegalKey(comment), "a comment's name is no Vorbis comment name");
    for (const auto& field : tags.fields) {
        if (field.first == "track" || field.first == "disc")
            continue;
        const std::string& value = field.second;
        Check(std::ranges::any_of(comments,
                                  [&](const std::string& c) {
                                      return c.size() >= value.size() &&
                                             c.compare(c.size() - value.size(), value.size(),
                                                       value) == 0 &&
                                             c.find('=') == c.size() - value.size() - 1;
                                  }),
              "a field's value is not among the comments");
    }
    CheckVorbisPacket(comments);
}

void CheckOpus(const std::vector<std::string>& comments) {
    OggOpusComments* made = ope_comments_create();
    Check(made != nullptr, "libopusenc made no comments");
    for (const std::string& comment : comments)
        Check(ope_comments_add_string(made, comment.c_str()) == OPE_OK,
              "libopusenc refuses a comment");
    ope_comments_destroy(made);
}

void CheckOggPicture(const TagSet& tags, const std::vector<std::string>& comments) {
    static const std::string kKey = "METADATA_BLOCK_PICTURE=";
    const auto found = std::ranges::find_if(
        comments, [](const std::string& c) { return c.compare(0, kKey.size(), kKey) == 0; });
    Check((found != comments.end()) == tags.cover.has_value(), "a picture comment for no cover");
    if (found != comments.end())
        CheckPictureBlock(Base64Decoded(found->substr(kKey.size())), PictureShape(*tags.cover));
}

void CheckShape(const TagPicture& cover, const HeaderPicture& shape) {
    Check(shape.data == cover.data && shape.mime == cover.mime, "a shape's bytes differ");
    Check(shape.colors <= 256, "a palette of more than 256 colours");
}

// The writer's side of the attributes as our runtime takes them: each call
// made into the header's form, as the runtime's writer keeps it.
class AttributeTaker final : public IWMHeaderInfo {
  public:
    std::vector<AsfAttribute> taken;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetAttributeByName(WORD*, const WCHAR*, WMT_ATTR_DATATYPE*, BYTE*, WORD*) override {
        return E_NOTIMPL;
    }
    HRESULT SetAttribute(WORD stream, const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                         WORD length) override {
        std::optional<AsfAttribute> made = AsfAttributeOf(name, type, value, length);
        if (stream != 0 || !made)
            return E_INVALIDARG;
        taken.push_back(std::move(*made));
        return S_OK;
    }
};

// The attributes through the encoder's calls into a header of none of its
// own, and the header that comes out walked object by object: its stated
// size and count must be what it holds.
void CheckAsfHeader(const HeaderTags& header) {
    AttributeTaker taker;
    Check(CEncWma::SetAsfAttributes(taker, header), "an attribute the runtime refuses");
    std::string empty(reinterpret_cast<const char*>(asf::kHeader), sizeof asf::kHeader);
    empty += std::string("\x1e\0\0\0\0\0\0\0\0\0\0\0\x01\x02", 14);
    const std::string made = HeaderWithAttributes(empty, taker.taken);
    Check(!made.empty(), "attributes that fit make no header");
    auto le = [&](size_t at, int bytes) {
        uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | static_cast<uint8_t>(made[at + i]);
        return value;
    };
    Check(le(16, 8) == made.size(), "a header's stated size");
    uint64_t objects = 0;
    size_t at = 30;
    while (at < made.size()) {
        Check(made.size() - at >= 24, "a header's object cut short");
        const uint64_t size = le(at + 16, 8);
        Check(size >= 24 && size <= made.size() - at, "a header's object size");
        at += size;
        ++objects;
    }
    Check(objects == le(24, 4), "a header's object count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TagSet given = TagSetOf(data, size);
    std::string id3v2;
    if (given.cover)
        CheckShape(*given.cover, PictureShape(*given.cover));
    for (const TagContainer container :
         {TagContainer::Id3v2, TagContainer::VorbisComment, TagContainer::OpusComment,
          TagContainer::Flac, TagContainer::Mp4, TagContainer::RiffWav, TagContainer::Asf,
          TagContainer::None}) {
        TagSet tags = given;
        LeaveOutWhatDoesNotFit(container, tags);
        const std::optional<HeaderTags> header = RenderHeaderTags(container, tags);
        switch (container) {
        case TagContainer::Id3v2:
            Check(header && header->comments.empty() && !header->picture, "an ID3v2 rendering");
            CheckId3v2(tags, header->id3v2);
            id3v2 = header->id3v2;
            break;
        case TagContainer::RiffWav: // the same tag, in its own chunk
            Check(header && header->id3v2 == id3v2 && header->comments.empty() && !header->picture,
                  "a WAV's ID3v2 rendering");
            break;
        case TagContainer::VorbisComment:
        case TagContainer::OpusComment:
            Check(header && header->id3v2.empty() && !header->picture, "an Ogg rendering");
            CheckComments(tags, header->comments);
            CheckOggPicture(tags, header->comments);
            if (container == TagContainer::OpusComment)
                CheckOpus(header->comments);
            break;
        case TagContainer::Flac:
            Check(header && header->id3v2.empty(), "a FLAC rendering");
            CheckComments(tags, header->comments);
            Check(header->picture.has_value() == tags.cover.has_value(), "FLAC's picture");
            if (tags.cover)
                CheckShape(*tags.cover, *header->picture);
            break;
        case TagContainer::Mp4:
            Check(header && header->comments.empty() && header->id3v2.empty() &&
                      header->fields.size() == tags.fields.size() &&
                      header->picture.has_value() == tags.cover.has_value(),
                  "an MP4 rendering");
            for (const auto& [field, value] : header->fields)
                Check(tags.fields.at(field) == value, "an MP4 field differs");
            break;
        case TagContainer::Asf:
            Check(header && header->comments.empty() && header->id3v2.empty() &&
                      header->fields.size() == tags.fields.size() &&
                      header->picture.has_value() == tags.cover.has_value() &&
                      (!tags.cover || header->picture->data == tags.cover->data),
                  "an ASF rendering");
            for (const auto& [attribute, value] : header->fields) {
                const std::string& text = value; // a lambda takes no structured binding
                Check(!attribute.empty() && std::count_if(tags.fields.begin(), tags.fields.end(),
                                                          [&](const auto& field) {
                                                              return field.second == text;
                                                          }) > 0,
                      "an ASF attribute differs");
            }
            CheckAsfHeader(*header);
            break;
        case TagContainer::None:
            Check(!header, "a rendering for a container of none");
            break;
        }
    }
    return 0;
}
