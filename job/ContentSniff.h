#pragma once
#include <cstdio>
#include <optional>

#include "job/EncoderSettings.h"

// The format whose decoder the first bytes of `file` name (the magic of
// each container we read; an MPEG sync only when the MP3 header scan
// confirms it); nullopt when they name none. Reads from the start and
// leaves the position anywhere.
std::optional<FormatId> SniffContent(FILE* file);
