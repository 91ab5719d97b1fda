#pragma once
// The common fields, once, in the order they are shown: the name the command
// takes and prints, the same field written without the underscore (or
// null), and TagLib's unified property name. Only the tag module includes
// this.

namespace tag_fields {

struct Field {
    const char* name;
    const char* alias;
    const char* property;
};

inline constexpr Field kFields[] = {
    {"title", nullptr, "TITLE"},
    {"artist", nullptr, "ARTIST"},
    {"album", nullptr, "ALBUM"},
    {"album_artist", "albumartist", "ALBUMARTIST"},
    {"track", "tracknumber", "TRACKNUMBER"},
    {"disc", "discnumber", "DISCNUMBER"},
    {"date", "year", "DATE"},
    {"genre", nullptr, "GENRE"},
    {"comment", nullptr, "COMMENT"},
    {"composer", nullptr, "COMPOSER"},
    {"lyrics", nullptr, "LYRICS"},
};

} // namespace tag_fields
