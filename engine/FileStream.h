#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/FileAccess.h"

constexpr size_t kFileBufferBytes = 1 << 16;

// The stream's size in bytes, or -1. Asks the descriptor when there is one
// and otherwise seeks to the end and back.
int64_t StreamSize(FILE* stream);
