#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

// A picture carried with the sound: its bytes exactly as the file holds them.
struct TagPicture {
    std::string mime; // "image/jpeg", "image/png"; may be empty when unknown
    std::string data;
    bool operator==(const TagPicture&) const = default;
};

// The tags that travel from an input to an output: the common fields by
// their neutral names (TagFields()), every value UTF-8, and the front cover.
struct TagSet {
    std::map<std::string, std::string> fields;
    std::optional<TagPicture> cover;

    bool Empty() const { return fields.empty() && !cover; }
    bool operator==(const TagSet&) const = default;
};

// The common fields in the order they are shown, by the names the command
// takes and prints ("title", "album_artist", "track", ...).
const std::vector<std::string>& TagFields();

// The field a user's name stands for ("Artist", "albumartist" and
// "album_artist" are one field); empty when it names none.
std::string TagFieldNamed(const std::string& name);

// Whether a value given for the field has the field's shape: a track or a
// disc is a number, or a number and a total ("3/12"); other fields take any
// text.
bool TagValueFits(const std::string& field, const std::string& value);

// What a conversion does with the input's tags. The default carries them.
struct TagEdit {
    std::string field; // a name of TagFields()
    std::string value; // empty: the field is dropped
};
struct TagChoices {
    bool carry = true; // false: the input's tags are dropped (edits still apply)
    bool cover = true; // false: no picture
    std::vector<TagEdit> edits;
};

// The tags an output gets from the input's under the choices.
TagSet ApplyTagChoices(TagSet input, const TagChoices& choices);
