// The part of DynamicLibrary.h that is the same on every system.
#include "platform/DynamicLibrary.h"

#include <map>
#include <mutex>

namespace platform {

HMODULE LoadKeptLibrary(const std::string& path) {
    // Never destroyed: a worker may still load while the process exits.
    static auto* lock = new std::mutex;
    static auto* kept = new std::map<std::string, HMODULE>;
    std::lock_guard<std::mutex> hold(*lock);
    if (const auto found = kept->find(path); found != kept->end())
        return found->second;
    const HMODULE module = LoadLibraryA(path.c_str());
    if (module)
        kept->emplace(path, module);
    return module;
}

} // namespace platform
