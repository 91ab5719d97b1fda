#pragma once
#include <string>

#include "engine/Status.h"

// A refused job's words for its user: the control's exact text, then, on a
// line of its own, what failed as the status tells it ("in.wav: No such
// file or directory"), when it tells.
std::string StatusText(const Status& status);

// An input a job refuses before anything opens it: one that exists but is
// no regular file. Opening a FIFO by name waits for a writer, and a device
// has no end. The reason ("Is a directory", "not a regular file"); empty
// otherwise (a missing input is the control's to refuse).
std::string NonRegularInput(const std::string& path);
