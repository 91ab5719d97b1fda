/*
 * Builds the command's tag field names from tag_fields::kFields, maps a user's spelling onto one
 * of them, checks the shape of track and disc values, and applies a conversion's choices to the
 * input's tags to get the TagSet an output receives.
 */
#include "tags/TagSet.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "tags/TagFieldList.h"

const std::vector<std::string>& TagFields() {
    // Built once, on the first call, in kFields order; every later call returns the same vector.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const tag_fields::Field& field : tag_fields::kFields)
            all.emplace_back(field.name);
        return all;
    }();
    return names;
}

std::string TagFieldNamed(const std::string& name) {
    // Only ASCII letters are lowered, one byte at a time, so "Artist" is compared as "artist" with
    // each name and, where a field has one, its alias.
    std::string lowered = name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const tag_fields::Field& field : tag_fields::kFields)
        if (lowered == field.name || (field.alias && lowered == field.alias))
            return field.name;
    return {};
}

bool TagValueFits(const std::string& field, const std::string& value) {
    if (field != "track" && field != "disc")
        return true;
    auto number = [](std::string_view text) {
        // Nine digits at most keeps any number below 1,000,000,000.
        return !text.empty() && text.size() <= 9 &&
               std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    };
    // Without a slash, substr(0, npos) is the whole value. "3/12" splits into "3" and "12"; "1/"
    // fails on its empty total, and "3/4/5" fails on the slash left in "4/5".
    const size_t slash = value.find('/');
    const std::string_view whole = value;
    return number(whole.substr(0, slash)) &&
           (slash == std::string::npos || number(whole.substr(slash + 1)));
}

TagSet ApplyTagChoices(TagSet input, const TagChoices& choices) {
    TagSet out;
    // Without carry, out starts empty, so only the edits fill it and the cover stays empty.
    if (choices.carry)
        out = std::move(input);
    if (!choices.cover)
        out.cover.reset();
    // Edits apply in order, so a later edit of the same field wins; an empty value erases the
    // field.
    for (const TagEdit& edit : choices.edits) {
        if (edit.value.empty())
            out.fields.erase(edit.field);
        else
            out.fields[edit.field] = edit.value;
    }
    return out;
}
