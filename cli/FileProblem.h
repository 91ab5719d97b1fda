#pragma once
#include <string>

// Why a file cannot be read, or written, as the system tells it ("No such
// file or directory", "Is a directory", ...); empty when the system sees no
// problem. The control's texts say only that a file could not be accessed;
// the command adds this line so that the user knows which file and why.
std::string InputProblem(const std::string& path);
std::string OutputProblem(const std::string& path);
