#include "tags/TagSet.h"

#include <algorithm>
#include <cctype>

#include "tags/TagFieldList.h"

const std::vector<std::string>& TagFields() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const tag_fields::Field& field : tag_fields::kFields)
            all.emplace_back(field.name);
        return all;
    }();
    return names;
}

std::string TagFieldNamed(const std::string& name) {
    std::string lowered = name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const tag_fields::Field& field : tag_fields::kFields)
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
