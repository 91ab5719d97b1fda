#include "decoders/BufferedReader.h"

#include <cerrno>
#include <cstring>

void BufferedReader::NoteEmptyRead(int callerErrno) {
    // Either way this call leaves errno as the caller had it.
    const int readErrno = errno;
    errno = callerErrno;
    // An error first: some C libraries also flag the end on a failed read.
    if (!std::ferror(stream) && std::feof(stream)) {
        atEnd = true;
        return;
    }
    // The failure is kept for the reads to come.
    error = readErrno != 0 ? readErrno : EIO;
}

size_t BufferedReader::Read(void* destination, size_t size, size_t count) {
    const int callerErrno = errno;
    if (!stream) {
        errno = EBADF;
        return 0;
    }
    if (!destination) {
        errno = EFAULT;
        return 0;
    }
    // Zero, or so large that the product wrapped.
    const size_t total = size * count;
    if (total == 0 || (size != 0 && total / size != count)) {
        errno = EINVAL;
        return 0;
    }
    if (atEnd)
        return 0;
    if (error != 0) {
        errno = error;
        return 0;
    }

    // errno cleared for the C library's read, so a library that flags the
    // stream without setting errno is told apart from a value left over.
    auto readFile = [&](void* into, size_t bytes) {
        errno = 0;
        const size_t got = std::fread(into, 1, bytes, stream);
        if (got != 0)
            errno = callerErrno;
        return got;
    };
    auto* out = static_cast<uint8_t*>(destination);
    if (available > total) {
        std::memcpy(out, buffer + readPos, total);
        readPos += total;
        available -= total;
        return total;
    }
    size_t delivered = available;
    std::memcpy(out, buffer + readPos, available);
    readPos = 0;
    available = 0;

    if (delivered < total) {
        const size_t got = readFile(out + delivered, total - delivered);
        if (got == 0) {
            NoteEmptyRead(callerErrno);
            return delivered;
        }
        delivered += got;
    }

    // Looking one buffer ahead is what sets atEnd right after the read
    // that delivered the last byte.
    available = readFile(buffer, kBufferBytes);
    if (available == 0)
        NoteEmptyRead(callerErrno);
    return delivered;
}
