#pragma once
#include <memory>
#include <string>

#include "engine/HeaderTags.h"
#include "job/EncoderSettings.h"
#include "tags/TagSet.h"

// The tags a conversion writes, in the form of the header the output's
// encoder writes with the stream.
struct OutputTags {
    HeaderTags header;
};

// The tags of the input under the choices, for an output of the format;
// null when there is nothing to write. `note` says what was left out: the
// input's tags, there but unreadable, or what the format has no room for;
// empty when nothing was. `descriptor`, when given, is the input already
// open (the job's decoder's), read through rather than opened again.
std::unique_ptr<OutputTags> ChooseOutputTags(const std::string& input, int descriptor,
                                             FormatId output, const TagChoices& choices,
                                             std::string& note);
