#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
// A buffered file stream that closes itself.
using FileStream = std::unique_ptr<FILE, FileCloser>;

constexpr size_t kFileBufferBytes = 1 << 16;

// Every decoder's and encoder's stream is made here, from the descriptor its
// base opened ("rb" or "wb"); null when that fails, the descriptor still open.
FILE* StreamFromDescriptor(int descriptor, const char* mode);

// The stream's size in bytes, or -1. Asks the descriptor when there is one
// and otherwise seeks to the end and back.
int64_t StreamSize(FILE* stream);

// Tests only: puts a maker of their own (a stream over a faulty file, say)
// in place of fdopen for every stream made from now on; null restores it.
using StreamMaker = FILE* (*)(int descriptor, const char* mode);
void SetStreamMakerForTests(StreamMaker maker);
