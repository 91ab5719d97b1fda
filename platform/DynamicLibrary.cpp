// The part of DynamicLibrary.h that is the same on every system.
#include "platform/DynamicLibrary.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace platform {

namespace {

// Plain storage with no destructor and no heap: a worker may still load
// while the process exits, and a library that holds this table (the SMAF
// stand-in) may itself be unloaded by its host.
struct KeptLibrary {
    char path[1024];
    HMODULE module;
};
constexpr size_t kKeptLibraries = 8;

} // namespace

HMODULE LoadKeptLibrary(const std::string& path) {
    static std::mutex lock;
    static std::array<KeptLibrary, kKeptLibraries> kept{};
    static size_t count = 0;
    std::lock_guard<std::mutex> hold(lock);
    for (size_t i = 0; i < count; ++i)
        if (path == kept[i].path)
            return kept[i].module;
    // Never freed, so no unload can race another thread's load.
    const HMODULE module = LoadLibraryA(path.c_str());
    if (module && count < kKeptLibraries && path.size() < sizeof kept[count].path) {
        std::memcpy(kept[count].path, path.c_str(), path.size() + 1);
        kept[count].module = module;
        ++count;
    }
    return module;
}

std::string RuntimeLibraryDirectory(const std::string& moduleDirectory) {
    const std::string own = moduleDirectory + "drelvox/";
    std::error_code ignored;
    return std::filesystem::is_directory(own, ignored) ? own : moduleDirectory;
}

const std::string& RuntimeLibraryDirectory() {
    static const std::string directory = RuntimeLibraryDirectory(ModuleDirectory());
    return directory;
}

} // namespace platform
