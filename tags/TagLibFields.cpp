/*
 * Carries tags between TagLib files and TagSet. FieldsFrom and ExtraFieldsFrom read fields in,
 * PropertiesFrom maps them back to TagLib properties, CoverOf picks one cover per file type and
 * SetId3v2Cover writes one. Fields are matched through kFields, and a property holding several
 * strings is joined with "; ". UseUtf8Info installs one handler, for the whole process, that
 * TagLib's RIFF INFO reading and writing use from then on.
 */
#include "tags/TagLibFields.h"

#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <mutex>

#include "tags/TagFieldList.h"

namespace taglib_fields {
namespace {

using TagLib::ByteVector;

ByteVector Bytes(const std::string& data) {
    return ByteVector(data.data(), static_cast<unsigned int>(data.size()));
}
std::string FromBytes(const ByteVector& data) { return std::string(data.data(), data.size()); }

// A null tag gives nullopt. The first picture frame is taken unless a front cover appears, and the
// first front cover ends the search.
std::optional<TagPicture> FromId3v2(TagLib::ID3v2::Tag* tag) {
    if (!tag)
        return std::nullopt;
    const TagLib::ID3v2::FrameList& frames = tag->frameListMap()["APIC"];
    const TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (auto* frame : frames) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!picture)
            continue;
        if (!chosen || picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            chosen = picture;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            break;
    }
    if (!chosen)
        return std::nullopt;
    return TagPicture{FromTagLib(chosen->mimeType()), FromBytes(chosen->picture())};
}

// The same choice over FLAC picture blocks: the first, or the first front cover. An empty list
// gives nullopt.
std::optional<TagPicture> FromFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    const TagLib::FLAC::Picture* chosen = nullptr;
    for (const auto* picture : pictures) {
        if (!chosen || picture->type() == TagLib::FLAC::Picture::FrontCover)
            chosen = picture;
        if (picture->type() == TagLib::FLAC::Picture::FrontCover)
            break;
    }
    if (!chosen)
        return std::nullopt;
    return TagPicture{FromTagLib(chosen->mimeType()), FromBytes(chosen->data())};
}

// A format outside these four gives an empty MIME.
std::string Mp4Mime(TagLib::MP4::CoverArt::Format format) {
    switch (format) {
    case TagLib::MP4::CoverArt::PNG:
        return "image/png";
    case TagLib::MP4::CoverArt::GIF:
        return "image/gif";
    case TagLib::MP4::CoverArt::BMP:
        return "image/bmp";
    case TagLib::MP4::CoverArt::JPEG:
        return "image/jpeg";
    default:
        return {};
    }
}

// "3" and a total of "12" as "3/12".
std::string WithTotal(const std::string& number, const TagLib::PropertyMap& properties,
                      const char* totalName) {
    if (number.find('/') != std::string::npos || !properties.contains(totalName) ||
        properties[totalName].isEmpty())
        return number;
    return number + "/" + FromTagLib(properties[totalName].front());
}

// Maps other writers' names onto fields: DESCRIPTION or Description to comment, USLT to lyrics,
// anything else to what TagFieldNamed returns. Callers skip an empty result.
std::string FallbackField(const std::string& key) {
    if (key == "DESCRIPTION" || key == "Description")
        return "comment";
    if (key == "USLT")
        return "lyrics";
    return TagFieldNamed(key);
}

} // namespace

// Linear search of kFields by command name. An unknown name gives null, which PropertiesFrom
// skips.
const char* PropertyOf(const std::string& field) {
    for (const tag_fields::Field& entry : tag_fields::kFields)
        if (field == entry.name)
            return entry.property;
    return nullptr;
}

void FieldsFrom(const TagLib::PropertyMap& properties, TagSet& tags) {
    // Absent properties, empty lists and values that join to an empty string leave the field
    // unset.
    for (const tag_fields::Field& entry : tag_fields::kFields) {
        if (!properties.contains(entry.property))
            continue;
        const TagLib::StringList& values = properties[entry.property];
        if (values.isEmpty())
            continue;
        std::string value = FromTagLib(values.toString("; "));
        if (value.empty())
            continue;
        // entry.property is a const char*, so wrapping it in std::string compares the text rather
        // than the pointer.
        if (entry.property == std::string("TRACKNUMBER"))
            value = WithTotal(value, properties, "TRACKTOTAL");
        else if (entry.property == std::string("DISCNUMBER"))
            value = WithTotal(value, properties, "DISCTOTAL");
        tags.fields[entry.name] = value;
    }
    // What other writers name their own way (FFmpeg's DESCRIPTION, its user
    // text frame USLT), where the usual name is missing.
    for (const auto& [key, values] : properties) {
        const std::string field = FallbackField(FromTagLib(key));
        if (!field.empty() && !values.isEmpty() && !tags.fields.contains(field))
            tags.fields[field] = FromTagLib(values.toString("; "));
    }
}

void ExtraFieldsFrom(TagLib::File& file, TagSet& tags) {
    // A WAV's INFO list as written ("3/12", "2021-05-01"; FFmpeg puts the
    // track in IPRT): TagLib's own
    // reading keeps the numbers only. An ID3v2 chunk, when there, comes first.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
        // When an ID3v2 chunk exists its tags stand and INFO is ignored. A file without INFO adds
        // nothing.
        if (wav->hasID3v2Tag() || !wav->hasInfoTag())
            return;
        // INFO text overwrites fields already set. IPRT and ITRK both map to track, so when both
        // are present the later ITRK wins.
        static constexpr std::pair<const char*, const char*> kInfo[] = {
            {"INAM", "title"},   {"IART", "artist"}, {"IPRD", "album"},
            {"ICMT", "comment"}, {"ICRD", "date"},   {"IGNR", "genre"},
            {"IPRT", "track"},   {"ITRK", "track"},  {"IMUS", "composer"},
        };
        for (const auto& [id, field] : kInfo) {
            const std::string value = FromTagLib(wav->InfoTag()->fieldText(id));
            if (!value.empty())
                tags.fields[field] = value;
        }
        return;
    }
    // FFmpeg's ASF muxer names its attributes after its own keys ("date",
    // "lyrics", "Description"), which TagLib's properties leave out.
    auto* asf = dynamic_cast<TagLib::ASF::File*>(&file);
    // Non-ASF files and ASF files without a tag get nothing from here.
    if (!asf || !asf->tag())
        return;
    for (const auto& [name, attributes] : asf->tag()->attributeListMap()) {
        const std::string field = FallbackField(FromTagLib(name));
        // Only the first attribute of each name is used, only when it is Unicode text, and only
        // for a field still missing.
        if (field.empty() || attributes.isEmpty() || tags.fields.contains(field) ||
            attributes.front().type() != TagLib::ASF::Attribute::UnicodeType)
            continue;
        const std::string value = FromTagLib(attributes.front().toString());
        if (!value.empty())
            tags.fields[field] = value;
    }
}

TagLib::PropertyMap PropertiesFrom(const TagSet& tags) {
    TagLib::PropertyMap properties;
    // Fields with no property name are dropped. Each value becomes a one-string list.
    for (const auto& [field, value] : tags.fields)
        if (const char* property = PropertyOf(field))
            properties.insert(property, TagLib::StringList(Utf8(value)));
    return properties;
}

// Chooses the cover by file type, in the order of these casts. MPEG and WAV read their ID3v2 tag,
// FLAC its picture blocks, Ogg its Xiph comment's pictures, MP4 the first covr item and ASF its
// WM/Picture attributes. Any other type gives nullopt.
std::optional<TagPicture> CoverOf(TagLib::File& file) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file))
        return FromId3v2(mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr);
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file))
        return FromId3v2(wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr);
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file))
        return FromFlacPictures(flac->pictureList());
    if (auto* ogg = dynamic_cast<TagLib::Ogg::File*>(&file)) {
        if (auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(ogg->tag()))
            return FromFlacPictures(comment->pictureList());
        return std::nullopt;
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file)) {
        TagLib::MP4::Tag* tag = mp4->tag();
        if (!tag || !tag->contains("covr"))
            return std::nullopt;
        const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
        if (covers.isEmpty())
            return std::nullopt;
        return TagPicture{Mp4Mime(covers.front().format()), FromBytes(covers.front().data())};
    }
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(&file)) {
        TagLib::ASF::Tag* tag = asf->tag();
        if (!tag || !tag->contains("WM/Picture"))
            return std::nullopt;
        std::optional<TagPicture> chosen;
        for (const auto& attribute : tag->attribute("WM/Picture")) {
            const TagLib::ASF::Picture picture = attribute.toPicture();
            // Invalid pictures are skipped, so a tag holding only invalid ones gives nullopt.
            if (!picture.isValid())
                continue;
            if (!chosen || picture.type() == TagLib::ASF::Picture::FrontCover)
                chosen = TagPicture{FromTagLib(picture.mimeType()), FromBytes(picture.picture())};
            if (picture.type() == TagLib::ASF::Picture::FrontCover)
                break;
        }
        return chosen;
    }
    return std::nullopt;
}

// Example: "image/png\0x" gives "image/png". Any byte outside 0x20 to 0x7E left in the cut string
// empties it, whether char is signed or not.
std::string TerminatedMime(const std::string& mime) {
    std::string kept = mime.substr(0, mime.find('\0'));
    if (!std::ranges::all_of(kept, [](char c) { return c >= 0x20 && c <= 0x7E; }))
        kept.clear();
    return kept;
}

void SetId3v2Cover(TagLib::ID3v2::Tag* tag, const TagPicture& picture) {
    // addFrame below hands the frame to the tag, which then owns it.
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setMimeType(Utf8(TerminatedMime(picture.mime)));
    frame->setTextEncoding(TagLib::String::UTF8);
    frame->setPicture(Bytes(picture.data));
    // Old APIC frames go before the new one is added, leaving exactly one picture. The reverse
    // order would remove the new frame too.
    tag->removeFrames("APIC");
    tag->addFrame(frame);
}

namespace {

// Checks each lead byte's range and the count of 10xxxxxx bytes after it. C2 to DF need one, E0 to
// EF two, F0 to F4 three. C0, C1, F5 to FF and stray continuation bytes fail, and so does a
// sequence cut off at the end. Example: C3 A9 passes, while a lone E9 fails.
bool ValidUtf8(const TagLib::ByteVector& data) {
    size_t follow = 0;
    for (const char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        if (follow > 0) {
            if ((byte & 0xC0) != 0x80)
                return false;
            --follow;
        } else if (byte >= 0xC2 && byte <= 0xDF)
            follow = 1;
        else if (byte >= 0xE0 && byte <= 0xEF)
            follow = 2;
        else if (byte >= 0xF0 && byte <= 0xF4)
            follow = 3;
        else if (byte >= 0x80)
            return false;
    }
    return follow == 0;
}

class Utf8InfoText : public TagLib::RIFF::Info::StringHandler {
  public:
    // Each field is judged on its own bytes, so UTF-8 and Latin-1 fields can sit in the same file.
    TagLib::String parse(const TagLib::ByteVector& data) const override {
        // Older files wrote Latin-1, which is rarely valid UTF-8 by chance.
        const TagLib::String::Type type =
            ValidUtf8(data) ? TagLib::String::UTF8 : TagLib::String::Latin1;
        return TagLib::String(data, type).stripWhiteSpace();
    }
    // Writing is always UTF-8, whatever encoding the field was read as.
    TagLib::ByteVector render(const TagLib::String& text) const override {
        return text.data(TagLib::String::UTF8);
    }
};
} // namespace

// The static handler lives for the whole process, so the pointer handed to TagLib stays valid.
// call_once installs it a single time even when calls repeat or race.
void UseUtf8Info() {
    static const Utf8InfoText handler;
    static std::once_flag once;
    std::call_once(once, [] { TagLib::RIFF::Info::Tag::setStringHandler(&handler); });
}

} // namespace taglib_fields
