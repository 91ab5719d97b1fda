#pragma once
#include <string>

#include "tags/TagSet.h"

// The kinds of tag an output file can hold, one per container.
enum class TagContainer { None, Id3v2, VorbisComment, OpusComment, Flac, Mp4, Asf, RiffWav };

// Writes the tags into a finished, closed file of the container (a picture
// only where the container holds one). False when the file could not be
// opened or saved; the audio is then as it was before.
bool WriteTags(const std::string& path, TagContainer container, const TagSet& tags);
