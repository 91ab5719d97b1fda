/*
 * Checks the two pure helpers in TagSet, which need no files or tools. TagFieldNamed maps
 * spellings of field names to canonical ones. ApplyTagChoices combines an input TagSet with carry,
 * cover and edit choices.
 */
#include "tags/TagSet.h"

#include <gtest/gtest.h>

namespace {

// The cases show that case and underscores are ignored, aliases map to one field, and an unknown
// or empty name gives an empty string.
TEST(TagSet, FieldNamesTakeTheCommonSpellings) {
    const struct {
        const char* asked;
        const char* field; // empty: no field
    } cases[] = {
        {"title", "title"},
        {"Title", "title"},
        {"ALBUM_ARTIST", "album_artist"},
        {"albumartist", "album_artist"},
        {"tracknumber", "track"},
        {"year", "date"},
        {"disc", "disc"},
        {"bpm", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagFieldNamed(c.asked), c.field) << c.asked;
}

// The cases show that carry=false drops the input's cover even when cover is true, that edits go
// on top of what is carried, and that an edit with an empty value removes its field.
TEST(TagSet, ChoicesCarryDropAndEdit) {
    const TagSet input{.fields = {{"title", "T"}, {"artist", "A"}},
                       .cover = TagPicture{"image/png", "\x89PNG"}};
    const struct {
        const char* what;
        TagChoices choices;
        TagSet expected;
    } cases[] = {
        {"carried", TagChoices{}, input},
        {"no tags", {.carry = false, .cover = true, .edits = {}}, {}},
        {"no cover",
         {.carry = true, .cover = false, .edits = {}},
         {.fields = input.fields, .cover = std::nullopt}},
        {"edited",
         {.carry = true,
          .cover = true,
          .edits = {{"title", "New"}, {"genre", "Jazz"}, {"artist", ""}}},
         {.fields = {{"title", "New"}, {"genre", "Jazz"}}, .cover = input.cover}},
        {"only the edits",
         {.carry = false, .cover = true, .edits = {{"album", "B"}}},
         {.fields = {{"album", "B"}}, .cover = std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyTagChoices(input, c.choices), c.expected) << c.what;
}

} // namespace
