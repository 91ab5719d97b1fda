#pragma once
// The common fields, once, in the order they are shown: the name the command
// takes and prints, the same field written without the underscore (or
// null), TagLib's unified property name, and the ASF attribute that holds
// it (a string: the numbers keep their total, "3/12"). Only the tag module
// includes this.

namespace tag_fields {

struct Field {
    const char* name;
    const char* alias;
    const char* property;
    const char* asf;
};

inline constexpr Field kFields[] = {
    {"title", nullptr, "TITLE", "Title"},
    {"artist", nullptr, "ARTIST", "Author"},
    {"album", nullptr, "ALBUM", "WM/AlbumTitle"},
    {"album_artist", "albumartist", "ALBUMARTIST", "WM/AlbumArtist"},
    {"track", "tracknumber", "TRACKNUMBER", "WM/TrackNumber"},
    {"disc", "discnumber", "DISCNUMBER", "WM/PartOfSet"},
    {"date", "year", "DATE", "WM/Year"},
    {"genre", nullptr, "GENRE", "WM/Genre"},
    {"comment", nullptr, "COMMENT", "Description"},
    {"composer", nullptr, "COMPOSER", "WM/Composer"},
    {"lyrics", nullptr, "LYRICS", "WM/Lyrics"},
};

} // namespace tag_fields
