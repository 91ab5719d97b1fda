#pragma once
#include <string>
#include <vector>

#include "tags/TagSet.h"

// The kinds of tag an output file can hold, one per container.
enum class TagContainer { None, Id3v2, VorbisComment, OpusComment, Flac, Mp4, Asf, RiffWav };

// What a container could not hold of some tags, and where it would have
// had to hold it ("a FLAC metadata block").
struct TagsLeftOut {
    std::vector<std::string> names; // fields of TagFields(), then "cover"
    std::string place;
};

// Takes out of the tags each field and the picture that the container has
// no room for (a FLAC metadata block's length has 24 bits, an ID3v2 tag's
// 28, ...): written, their lengths would wrap and break the file.
TagsLeftOut LeaveOutWhatDoesNotFit(TagContainer container, TagSet& tags);
