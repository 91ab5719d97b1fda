#include "cli/SpoolFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "cli/RemovalList.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

// write() until all is written; false on an error.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const auto written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Copies from one descriptor to the other until the end of `from`, or a
// signal that interrupts a read and makes stopped() true.
bool Copy(int from, int to, bool (*stopped)()) {
    char buffer[1 << 16];
    for (;;) {
        const auto got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR && !(stopped && stopped()))
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!WriteAll(to, buffer, static_cast<size_t>(got)))
            return false;
    }
}

} // namespace

SpoolFile::SpoolFile() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        problem = error.message();
        return;
    }
#ifdef O_TMPFILE
    // A file without a name, which the system removes with the process
    // however it ends; the job opens it through this process's descriptor.
    unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        path = "/proc/self/fd/" + std::to_string(unnamed);
        if (::access(path.c_str(), R_OK | W_OK) == 0)
            return;
        ::close(unnamed);
        unnamed = -1;
        path.clear();
    }
#endif
    // A file system without unnamed files: a private name, removed as soon
    // as the job holds the file open.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "drelvox-%08x", static_cast<unsigned>(random()));
        const std::string candidate = (folder / name).string();
        // O_EXCL: never a file someone placed there for us to write into.
        const int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_BINARY, 0600);
        if (fd >= 0) {
            ::close(fd);
            path = candidate;
            slot = ListForRemoval(path);
            return;
        }
        if (errno != EEXIST) {
            Fail(errno);
            return;
        }
    }
    Fail(EEXIST);
}

SpoolFile::~SpoolFile() { Remove(); }

bool SpoolFile::Fail(int error) {
    problem = std::strerror(error);
    return false;
}

void SpoolFile::Remove() {
    Unlist(slot);
    slot = -1;
    if (unnamed >= 0)
        ::close(unnamed);
    else if (!path.empty())
        ::unlink(path.c_str());
    unnamed = -1;
    path.clear();
}

bool SpoolFile::FillFrom(int fd, bool (*stopped)()) {
    const int to = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_BINARY);
    if (to < 0)
        return Fail(errno);
    bool copied = Copy(fd, to, stopped);
    int error = errno;
    if (::close(to) != 0 && copied) {
        copied = false;
        error = errno;
    }
    return copied || Fail(error);
}

bool SpoolFile::CopyTo(int fd) {
    const int from = ::open(path.c_str(), O_RDONLY | O_BINARY);
    if (from < 0)
        return Fail(errno);
    const bool copied = Copy(from, fd, nullptr);
    const int error = errno;
    ::close(from);
    return copied || Fail(error);
}
