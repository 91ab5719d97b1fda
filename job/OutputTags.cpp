/*
 * Builds the header tags for an output. The input's tags are read only when they are carried, then
 * the choices are applied, anything the format's container cannot hold is dropped, and the rest is
 * rendered into header form. `note` collects each reason in readable form, joined by "; ".
 */
#include "job/OutputTags.h"

#include "job/FormatTable.h"
#include "tags/HeaderTagRender.h"
#include "tags/TagReader.h"

namespace {

// "its cover is too large for a FLAC metadata block and was left out"
std::string LeftOutNote(const TagsLeftOut& left) {
    std::string names;
    // Names are joined as "a, b and c". For example, {"cover", "lyrics"} gives "cover and lyrics".
    for (size_t i = 0; i < left.names.size(); ++i)
        names += (i == 0 ? "" : i + 1 == left.names.size() ? " and " : ", ") + left.names[i];
    // A single name takes "is/was", except "lyrics", which reads as plural: "its lyrics are too
    // large".
    const bool one = left.names.size() == 1 && left.names[0] != "lyrics";
    return "its " + names + (one ? " is" : " are") + " too large for " + left.place + " and " +
           (one ? "was" : "were") + " left out";
}

} // namespace

std::unique_ptr<OutputTags> ChooseOutputTags(const std::string& input, int descriptor,
                                             FormatId output, const TagChoices& choices,
                                             std::string& note) {
    note.clear();
    const TagContainer container = FormatFor(output).tags;
    // A format with no tag container gets no tags and an empty note.
    if (container == TagContainer::None)
        return nullptr;
    FileFacts facts;
    // Dropped tags are not even read: a damaged one cannot matter then.
    if (choices.carry) {
        facts = DescribeFile(input, descriptor);
        if (facts.tagsSkipped)
            note = "its tags could not be read and were left out";
    }
    // Without carry, facts stay default-constructed and the choices apply to their tags.
    TagSet carried = ApplyTagChoices(std::move(facts.tags), choices);
    if (const TagsLeftOut left = LeaveOutWhatDoesNotFit(container, carried); !left.names.empty())
        note += (note.empty() ? "" : "; ") + LeftOutNote(left);
    // The note can still say something was left out when the result is null.
    if (carried.Empty())
        return nullptr;
    std::optional<HeaderTags> header = RenderHeaderTags(container, carried);
    // A failed render gives null without adding to the note.
    if (!header)
        return nullptr;
    return std::make_unique<OutputTags>(OutputTags{std::move(*header)});
}
