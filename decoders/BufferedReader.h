#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Read-ahead over a file stream that knows the end of the file as soon as
// the last bytes have been delivered (not one read later, as fread does), so
// a caller can append what must follow the final chunk.
class BufferedReader {
  public:
    static constexpr size_t kBufferBytes = 8192;

    explicit BufferedReader(FILE* stream) : stream(stream) {}
    BufferedReader(const BufferedReader&) = delete;
    BufferedReader& operator=(const BufferedReader&) = delete;

    // fread-like: delivers up to size * count bytes and returns how many.
    // Refuses (0, errno set) a missing stream or destination and an empty
    // request; after a failed file read it keeps reporting that errno.
    size_t Read(void* destination, size_t size, size_t count);
    bool AtEnd() const { return atEnd; }

  private:
    // Records why a file read delivered nothing: the end, or an error.
    void NoteEmptyRead(int callerErrno);

    uint8_t buffer[kBufferBytes];
    size_t readPos = 0;
    size_t available = 0;
    FILE* stream;
    bool atEnd = false;
    int error = 0;
};
