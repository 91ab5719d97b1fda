#pragma once
#include <optional>

#include "engine/HeaderTags.h"
#include "tags/TagSet.h"
#include "tags/TagWriter.h"

// The tags in the form the container's encoder writes into its header with
// the stream; none for a container that holds none. What does not fit is
// expected to be left out already (LeaveOutWhatDoesNotFit).
std::optional<HeaderTags> RenderHeaderTags(TagContainer container, const TagSet& tags);

// The picture as a FLAC PICTURE block holds it: a PNG's, JPEG's or GIF's
// width, height and depth from its own header; zeros where the bytes are
// none of those.
HeaderPicture PictureShape(const TagPicture& picture);
