#pragma once
#include <cstdint>
#include <cstdio>

// How far a decoder that reads its file front to back has come, in percent
// of `size` bytes; 0 while nothing is known.
inline int ReadProgress(FILE* stream, uint64_t size) {
    if (!stream || size == 0)
        return 0;
    const off_t position = ftello(stream);
    if (position < 0)
        return 0;
    return static_cast<int>(static_cast<double>(position) / static_cast<double>(size) * 100.0);
}
