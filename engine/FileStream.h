#pragma once
#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
// A buffered file stream that closes itself.
using FileStream = std::unique_ptr<FILE, FileCloser>;

constexpr size_t kFileBufferBytes = 1 << 16;
