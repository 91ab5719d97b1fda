#include "cli/SpoolFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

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

// The paths of the spool files alive now, in plain storage a signal handler
// can read: a slot is read only once it is marked filled, and marked taken
// before its file goes.
enum SlotState : int { kFree, kTaken, kFilled };
struct Slot {
    std::atomic<int> state;
    char path[4096];
};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
Slot slots[4];

int Remember(const std::string& path) {
    for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
        int free = kFree;
        if (path.size() >= sizeof slots[i].path ||
            !slots[i].state.compare_exchange_strong(free, kTaken))
            continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state = kFilled;
        return i;
    }
    return -1;
}

} // namespace

void SpoolFile::RemoveAllNow() {
    for (Slot& slot : slots) {
        int filled = kFilled;
        if (slot.state.compare_exchange_strong(filled, kTaken))
            ::unlink(slot.path);
    }
}

SpoolFile::SpoolFile() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        problem = error.message();
        return;
    }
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
            slot = Remember(path);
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
    if (slot >= 0) {
        // Taken already when the handler removed it first.
        int filled = kFilled;
        slots[slot].state.compare_exchange_strong(filled, kTaken);
    }
    if (!path.empty())
        ::unlink(path.c_str());
    path.clear();
    if (slot >= 0)
        slots[slot].state = kFree;
    slot = -1;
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
