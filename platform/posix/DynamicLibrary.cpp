#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

namespace platform {

HMODULE LoadLibraryA(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* GetProcAddress(HMODULE module, const char* name) {
    return module ? dlsym(module, name) : nullptr;
}

bool FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

namespace {

std::string FindModulePath() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&FindModulePath), &self) == 0 || !self.dli_fname)
        return {};
    // The loader may report the path it was given; a relative one would
    // change meaning with the working directory.
    std::error_code ignored;
    return std::filesystem::absolute(self.dli_fname, ignored).string();
}

} // namespace

const std::string& ModulePath() {
    static const std::string path = FindModulePath();
    return path;
}

const std::string& ModuleDirectory() {
    static const std::string directory =
        ModulePath().empty() ? "./"
                             : std::filesystem::path(ModulePath()).parent_path().string() + "/";
    return directory;
}

void PinModule() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&PinModule), &info) || !info.dli_fname)
            return;
        // NOLOAD finds the copy already mapped; NODELETE keeps it mapped
        // whatever dlclose() calls follow. The handle is kept on purpose.
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

} // namespace platform
