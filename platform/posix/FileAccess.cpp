#include "platform/FileAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int OpenRegularFileForReading(const std::string& path) {
    // Non-blocking, so the open does not wait for a FIFO's writer; blocking
    // again once the file is known to be regular.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    struct stat status {};
    const int flags = ::fcntl(descriptor, F_GETFL);
    int error = 0;
    if (::fstat(descriptor, &status) != 0 || flags < 0 ||
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = errno;
    else if (S_ISDIR(status.st_mode))
        error = EISDIR;
    if (error != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

int OpenOutputFile(const std::string& path) {
    // Opened without truncation: the lock decides first whether this job
    // may change the file at all. O_EXCL also refuses a link to nowhere.
    const int descriptor = ::open(
        path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (OutputsMustBeNew() ? O_EXCL : 0), 0666);
    if (descriptor < 0)
        return -1;
    struct stat status {};
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    // flock, not fcntl: its lock belongs to the open file, so it also keeps
    // out a second job of this very process. A file system without locks
    // (EOPNOTSUPP, ENOLCK) is written unlocked, as before.
    int error = 0;
    if (regular && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        error = EBUSY; // another job writes it
    else if (regular && ::ftruncate(descriptor, 0) != 0)
        error = errno;
    if (error != 0) {
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

int ReopenOutputFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool HoldShutsOutReopen() { return false; }

bool NameExists(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::lstat(path.c_str(), &status) == 0;
}

std::optional<FileStamp> StampFile(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileStamp{FileIdentity{status.st_dev, status.st_ino}, status.st_size,
                     int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec};
}

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
    const std::optional<FileStamp> stamp = StampFile(path);
    return stamp ? std::optional(stamp->identity) : std::nullopt;
}

int64_t RegularFileSize(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return static_cast<int64_t>(status.st_size);
}

void CloseDescriptor(int descriptor) { ::close(descriptor); }

int DuplicateDescriptor(int descriptor) { return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0); }

int64_t DescriptorPosition(int descriptor) { return ::lseek(descriptor, 0, SEEK_CUR); }

void SetDescriptorPosition(int descriptor, int64_t position) {
    ::lseek(descriptor, static_cast<off_t>(position), SEEK_SET);
}

bool ReplaceFileDurably(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0)
            break;
        done += static_cast<size_t>(wrote);
    }
    // On disk before the rename, or a crash could leave an empty file.
    const bool complete = done == text.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !complete || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool WithFileLock(const std::string& lockPath, const std::function<bool()>& body) {
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0)
        return false;
    bool done = false;
    if (::flock(lock, LOCK_EX) == 0)
        done = body();
    ::close(lock); // drops the lock
    return done;
}

int64_t DescriptorSize(int descriptor) {
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        return -1;
    return static_cast<int64_t>(status.st_size);
}

} // namespace platform
