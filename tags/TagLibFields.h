#pragma once
// Between our TagSet and TagLib's: its unified property names and the
// picture each kind of file holds. Only the tag module includes this.
#include <taglib/id3v2tag.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include "tags/TagSet.h"

namespace taglib_fields {

// TagLib's property name of one of TagFields().
const char* PropertyOf(const std::string& field);

// The common fields of a file's properties; TRACKTOTAL and DISCTOTAL join
// their number as "3/12", the form every other container uses.
void FieldsFrom(const TagLib::PropertyMap& properties, TagSet& tags);
TagLib::PropertyMap PropertiesFrom(const TagSet& tags);
// Fields a file keeps beyond TagLib's properties, where those lack them.
void ExtraFieldsFrom(TagLib::File& file, TagSet& tags);

// The front cover (else the first picture) of a file TagLib opened.
std::optional<TagPicture> CoverOf(TagLib::File& file);
// The MIME type as a field that a NUL ends holds it (ID3v2's, ASF's): up
// to its first NUL, and empty unless printable ASCII. A NUL inside would
// end the type early and the rest be read as the picture's bytes; a
// character beyond Latin-1 may be written as a NUL.
std::string TerminatedMime(const std::string& mime);
// Puts the picture into an ID3v2 tag as its only front cover.
void SetId3v2Cover(TagLib::ID3v2::Tag* tag, const TagPicture& picture);

inline TagLib::String Utf8(const std::string& text) {
    return TagLib::String(text, TagLib::String::UTF8);
}
inline std::string FromTagLib(const TagLib::String& text) { return text.to8Bit(true); }

} // namespace taglib_fields

namespace taglib_fields {
// RIFF INFO text as UTF-8 both ways (TagLib's own default is Latin-1, which
// would lose every other script). Process-wide; set before any WAV is opened.
void UseUtf8Info();
} // namespace taglib_fields
