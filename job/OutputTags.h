#pragma once
#include <memory>
#include <optional>
#include <string>

#include "engine/HeaderTags.h"
#include "job/EncoderSettings.h"
#include "tags/TagSet.h"
#include "tags/TagWriter.h"

// The tags a conversion writes: into the header the encoder writes with
// the stream where the container's encoder takes them (`header`), else into
// the output once the encoder has finished and closed it.
struct OutputTags {
    TagSet tags;
    TagContainer container = TagContainer::None;
    std::optional<HeaderTags> header;
};

// The tags of the input under the choices, for an output of the format;
// null when there is nothing to write. `note` says what was left out: the
// input's tags, there but unreadable, or what the format has no room for;
// empty when nothing was. `descriptor`, when given, is the input already
// open (the job's decoder's), read through rather than opened again.
std::unique_ptr<OutputTags> ChooseOutputTags(const std::string& input, int descriptor,
                                             FormatId output, const TagChoices& choices,
                                             std::string& note);
