#include "platform/FfmpegModule.h"

#ifndef DRELVOX_FFMPEG_LINKED
#include <filesystem>
#endif

namespace platform {

#ifdef DRELVOX_FFMPEG_LINKED

HMODULE FfmpegModule() { return nullptr; }

std::string FfmpegModuleProblem() { return {}; }

#else

namespace {

struct LoadedModule {
    HMODULE handle = nullptr;
    std::string problem;
};

// Never unloaded: objects it made may outlive any one user, and loading it
// again would cost each job what the lean start saves.
const LoadedModule& Loaded() {
    static const LoadedModule loaded = [] {
        LoadedModule module;
        const std::string path = RuntimeLibraryDirectory() + kFfmpegModuleFile;
        module.handle = LoadLibraryA(path.c_str());
        if (!module.handle) {
            std::error_code ignored;
            module.problem = std::filesystem::exists(path, ignored) ? path + " cannot be loaded"
                                                                    : path + " is missing";
        }
        return module;
    }();
    return loaded;
}

} // namespace

HMODULE FfmpegModule() { return Loaded().handle; }

std::string FfmpegModuleProblem() { return Loaded().problem; }

#endif

} // namespace platform
