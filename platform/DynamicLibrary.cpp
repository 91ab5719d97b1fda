#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <filesystem>

namespace platform {

HMODULE LoadLibraryA(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* GetProcAddress(HMODULE module, const char* name) {
    return module ? dlsym(module, name) : nullptr;
}

bool FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

namespace {

std::string FindModuleDirectory() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&FindModuleDirectory), &self) == 0 || !self.dli_fname)
        return "./";
    // The loader may report the path it was given; a relative one would
    // change meaning with the working directory.
    std::error_code ignored;
    const std::filesystem::path file = std::filesystem::absolute(self.dli_fname, ignored);
    return file.parent_path().string() + "/";
}

} // namespace

const std::string& ModuleDirectory() {
    static const std::string directory = FindModuleDirectory();
    return directory;
}

} // namespace platform
