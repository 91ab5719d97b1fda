#pragma once
#include <string>

// Why a file cannot be read, or written, as the system tells it ("No such
// file or directory", "Is a directory", ...); empty when the system sees no
// problem. The control's texts say only that a file could not be accessed;
// the command adds this line so that the user knows which file and why.
std::string InputProblem(const std::string& path);
std::string OutputProblem(const std::string& path);

// An input a job refuses before anything opens it: one that exists but is
// no regular file. Opening a FIFO by name waits for a writer, a device has
// no end, and a job reads the input's tags by name before its decoder
// refuses such a file. The reason, as InputProblem gives it; empty
// otherwise (a missing input is the control's to refuse).
std::string NonRegularInput(const std::string& path);
