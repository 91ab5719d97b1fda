#include "tags/TagSet.h"

#include <algorithm>
#include <cctype>

namespace {

struct FieldName {
    const char* name;
    const char* alias; // the same field written without the underscore, or null
};

constexpr FieldName kFields[] = {
    {"title", nullptr},       {"artist", nullptr},
    {"album", nullptr},       {"album_artist", "albumartist"},
    {"track", "tracknumber"}, {"disc", "discnumber"},
    {"date", "year"},         {"genre", nullptr},
    {"comment", nullptr},     {"composer", nullptr},
    {"lyrics", nullptr},
};

} // namespace

const std::vector<std::string>& TagFields() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const FieldName& field : kFields)
            all.emplace_back(field.name);
        return all;
    }();
    return names;
}

std::string TagFieldNamed(const std::string& name) {
    std::string lowered = name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const FieldName& field : kFields)
        if (lowered == field.name || (field.alias && lowered == field.alias))
            return field.name;
    return {};
}

TagSet ApplyTagChoices(TagSet input, const TagChoices& choices) {
    TagSet out;
    if (choices.carry)
        out = std::move(input);
    if (!choices.cover)
        out.cover.reset();
    for (const TagEdit& edit : choices.edits) {
        if (edit.value.empty())
            out.fields.erase(edit.field);
        else
            out.fields[edit.field] = edit.value;
    }
    return out;
}
