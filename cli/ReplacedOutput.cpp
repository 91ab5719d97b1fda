#include "cli/ReplacedOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#ifndef _WIN32
#include <sys/file.h>
#endif

#include "cli/RemovalList.h"

bool ReplacedOutput::Fail(int code) {
    error = code;
    problem = std::strerror(code);
    return false;
}

#ifdef _WIN32

// Windows writes the output in place, as before: its files cannot be made
// without a name.
ReplacedOutput::ReplacedOutput(const std::string& output, bool mustBeNew)
    : given(output), target(output), path(output), mustBeNew(mustBeNew) {}
ReplacedOutput::~ReplacedOutput() = default;
bool ReplacedOutput::Commit() { return true; }
bool ReplacedOutput::MakeBeside(const std::string&, const struct stat*) { return false; }

#else

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of links ends at, whether or not it exists; `path`
// itself when it is no link.
std::string FollowLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
            return path;
        const std::string link(buffer, static_cast<size_t>(length));
        path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
    }
    return path;
}

// A fresh name in `folder` for a file about to get its real one.
std::string FreshName(const std::string& folder) {
    static thread_local std::random_device random;
    char name[32];
    std::snprintf(name, sizeof name, "/.drelvox-%08x", static_cast<unsigned>(random()));
    return folder + name;
}

} // namespace

ReplacedOutput::ReplacedOutput(const std::string& output, bool mustBeNew)
    : given(output), target(FollowLinks(output)), path(output), mustBeNew(mustBeNew) {
    // In place, the name given is written as before, whatever it leads to
    // (/dev/stdout, say).
    struct stat status {};
    const bool exists = ::stat(output.c_str(), &status) == 0;
    if (exists ? !S_ISREG(status.st_mode) || status.st_nlink > 1 : errno != ENOENT)
        return;
    // Someone else's file in a sticky folder (/tmp) may be written, never
    // renamed over.
    struct stat folder {};
    if (exists && status.st_uid != ::geteuid() && ::stat(FolderOf(target).c_str(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) && folder.st_uid != ::geteuid())
        return;
    if (exists) {
        // The lock every writer of the file takes: a job busy with it is
        // left to refuse the output itself, which it does in place.
        held = ::open(output.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(held);
            held = -1;
            return;
        }
    }
    replacing = exists;
    if (MakeBeside(FolderOf(target), exists ? &status : nullptr))
        return;
    if (held >= 0)
        ::close(held); // the job's own lock takes its place
    held = -1;
    if (mustBeNew)
        path.clear();
    else
        problem.clear(), error = 0; // in place, as for a folder that takes no file but the output
}

bool ReplacedOutput::MakeBeside(const std::string& folder, const struct stat* old) {
    // A replacement gets the old file's owner and mode, as it had in place.
    const auto likeTheOld = [old](int fd) {
        if (!old)
            return;
        (void)!::fchown(fd, old->st_uid, old->st_gid);
        ::fchmod(fd, old->st_mode & 07777);
    };
    const mode_t made = old ? 0600 : 0666;
#ifdef O_TMPFILE
    unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, made);
    if (unnamed >= 0) {
        const std::string opened = "/proc/self/fd/" + std::to_string(unnamed);
        if (::access(opened.c_str(), W_OK) == 0) {
            likeTheOld(unnamed);
            path = opened;
            return true;
        }
        ::close(unnamed);
        unnamed = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return Fail(errno);
    }
#endif
    // A file system without unnamed files: a name of our own beside the
    // output, removed on failure and by a stop that quits at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = FreshName(folder);
        slot = ListForRemoval(candidate);
        const int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, made);
        if (fd >= 0) {
            likeTheOld(fd);
            ::close(fd);
            path = candidate;
            return true;
        }
        const int error = errno;
        Unlist(slot);
        slot = -1;
        if (error != EEXIST)
            return Fail(error);
    }
    return Fail(EEXIST);
}

ReplacedOutput::~ReplacedOutput() {
    if (unnamed < 0 && !InPlace() && !path.empty())
        ::unlink(path.c_str());
    Unlist(slot);
    if (unnamed >= 0)
        ::close(unnamed);
    if (held >= 0)
        ::close(held);
}

bool ReplacedOutput::Commit() {
    if (InPlace() || path.empty())
        return !path.empty();
    std::string named = path;
    if (unnamed >= 0) {
        // On disk before it takes the old file's place, or a crash could
        // leave neither; a write the disk took late fails here too.
        if (replacing && ::fsync(unnamed) != 0)
            return Fail(errno);
        // An unnamed file can only be linked to a name that is free: for
        // --no-clobber the output's own, else a fresh one renamed over it
        // at once.
        if (mustBeNew) {
            if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0)
                return Fail(errno);
            path = given;
            return true;
        }
        for (int attempt = 0;; ++attempt) {
            named = FreshName(FolderOf(target));
            slot = ListForRemoval(named);
            if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0)
                break;
            const int error = errno;
            Unlist(slot);
            slot = -1;
            if (error != EEXIST || attempt == 100)
                return Fail(error);
        }
    } else if (mustBeNew) {
        if (::link(path.c_str(), target.c_str()) != 0)
            return Fail(errno);
        ::unlink(path.c_str());
        Unlist(slot);
        slot = -1;
        path = given;
        return true;
    }
    const bool renamed = ::rename(named.c_str(), target.c_str()) == 0;
    const int error = errno;
    if (!renamed && named != path)
        ::unlink(named.c_str());
    Unlist(slot);
    slot = -1;
    if (!renamed)
        return Fail(error);
    path = given;
    return true;
}

#endif
