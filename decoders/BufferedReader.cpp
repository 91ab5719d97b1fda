#include "decoders/BufferedReader.h"

#include <cerrno>
#include <cstring>

void BufferedReader::NoteEmptyRead(int callerErrno) {
    if (std::feof(stream)) {
        atEnd = true;
        return;
    }
    // The failure is kept for the reads to come; this call leaves errno as
    // the caller had it.
    error = errno != 0 ? errno : EIO;
    errno = callerErrno;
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
        const size_t got = std::fread(out + delivered, 1, total - delivered, stream);
        if (got == 0) {
            NoteEmptyRead(callerErrno);
            return delivered;
        }
        delivered += got;
    }

    // Looking one buffer ahead is what sets atEnd right after the read
    // that delivered the last byte.
    available = std::fread(buffer, 1, kBufferBytes, stream);
    if (available == 0)
        NoteEmptyRead(callerErrno);
    return delivered;
}
