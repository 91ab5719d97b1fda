#include "cli/FileProblem.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "control/CVarnelle.h"

std::string StatusText(const Status& status) {
    std::string text = CVarnelle::ResultText(status.code);
    // The wave-out text ends in a colon and a line feed of its own: the
    // device's reason follows it.
    if (!text.ends_with('\n'))
        text += '\n';
    if (!status.detail.empty())
        text += status.detail + '\n';
    return text;
}

std::string NonRegularInput(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return {};
    return S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
}
