#include "cli/FileProblem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

std::string SystemText(int error) { return std::strerror(error); }

} // namespace

std::string InputProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return SystemText(errno);
    if (S_ISDIR(info.st_mode))
        return SystemText(EISDIR);
    if (::access(path.c_str(), R_OK) != 0)
        return SystemText(errno);
    // A device or a pipe has no length to convert; the decoders refuse it.
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    return {};
}

std::string NonRegularInput(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return {};
    return InputProblem(path);
}

std::string OutputProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return SystemText(EISDIR);
        if (::access(path.c_str(), W_OK) != 0)
            return SystemText(errno);
        return {};
    }
    if (errno != ENOENT)
        return SystemText(errno);
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty())
        folder = ".";
    if (::stat(folder.c_str(), &info) != 0)
        return SystemText(errno);
    if (!S_ISDIR(info.st_mode))
        return SystemText(ENOTDIR);
    if (::access(folder.c_str(), W_OK) != 0)
        return SystemText(errno);
    return {};
}
