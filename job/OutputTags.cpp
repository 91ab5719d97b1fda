#include "job/OutputTags.h"

#include "tags/TagReader.h"

TagContainer TagContainerFor(FormatId id) {
    switch (id) {
    case FormatId::Wav:
        return TagContainer::RiffWav;
    case FormatId::Mp3:
        return TagContainer::Id3v2;
    case FormatId::Ogg:
        return TagContainer::VorbisComment;
    case FormatId::Opus:
        return TagContainer::OpusComment;
    case FormatId::Flac:
        return TagContainer::Flac;
    case FormatId::Mp4:
        return TagContainer::Mp4;
    case FormatId::Wma:
        return TagContainer::Asf;
    case FormatId::Aac:
    case FormatId::Amr:
    case FormatId::Mmf:
        break;
    }
    return TagContainer::None;
}

std::unique_ptr<OutputTags> ChooseOutputTags(const std::string& input, FormatId output,
                                             const TagChoices& choices, bool& skipped) {
    skipped = false;
    const TagContainer container = TagContainerFor(output);
    if (container == TagContainer::None)
        return nullptr;
    FileFacts facts;
    // Dropped tags are not even read: a damaged one cannot matter then.
    if (choices.carry) {
        facts = DescribeFile(input);
        skipped = facts.tagsSkipped;
    }
    TagSet carried = ApplyTagChoices(std::move(facts.tags), choices);
    if (carried.Empty())
        return nullptr;
    return std::make_unique<OutputTags>(OutputTags{std::move(carried), container});
}
