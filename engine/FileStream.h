#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/FileAccess.h"

constexpr size_t kFileBufferBytes = 1 << 16;

// A codec's file stream with a larger stdio buffer of its own: a 4096-frame
// step is 16 KiB of 16-bit stereo, and stdio ignores a size given without a
// buffer.
class BufferedStream {
  public:
    // Makes the stream over `descriptor` ("rb" or "wb"); false, the
    // descriptor closed, when that fails.
    bool Open(int descriptor, const char* mode);
    FILE* get() const { return stream.get(); }
    FILE* release() { return stream.release(); }
    void reset() { stream.reset(); }
    explicit operator bool() const { return stream != nullptr; }

  private:
    std::unique_ptr<char[]> buffer; // outlives `stream`, which flushes into it
    platform::FileStream stream;
};

// The stream's size in bytes, or -1. Asks the descriptor when there is one
// and otherwise seeks to the end and back.
int64_t StreamSize(FILE* stream);
