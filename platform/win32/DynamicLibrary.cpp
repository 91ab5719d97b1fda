/*
 * Win32 forms of library loading and of finding this module's own file and folder. Loads turn off
 * the system's error dialogs and restore the caller's error mode afterwards. The module path and
 * directory are worked out once and kept in function statics, and PinModule keeps this module
 * loaded for the rest of the process.
 */
#include "platform/DynamicLibrary.h"

#include <windows.h>

namespace platform {

HMODULE LoadLibraryA(const char* path) {
    // No "cannot find the library" box from the system: a missing library is
    // an ordinary failure here.
    const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    ::HMODULE module = ::LoadLibraryA(path);
    ::SetErrorMode(previous);
    return module;
}

// Searches only the system directory, so a library of the same name elsewhere, for instance beside
// the program, is not picked up.
HMODULE LoadSystemLibrary(const char* name) {
    const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    ::HMODULE module = ::LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ::SetErrorMode(previous);
    return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
    return module ? reinterpret_cast<void*>(::GetProcAddress(static_cast<::HMODULE>(module), name))
                  : nullptr;
}

bool FreeLibrary(HMODULE module) {
    return module && ::FreeLibrary(static_cast<::HMODULE>(module)) != FALSE;
}

namespace {

::HMODULE OwnModule(DWORD extraFlags) {
    ::HMODULE self = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | extraFlags,
                         reinterpret_cast<LPCSTR>(&OwnModule), &self);
    return self;
}

std::string FindModulePath() {
    ::HMODULE self = OwnModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    if (!self)
        return {};
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A full buffer may hold a cut name: ask again with more room.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // For example, a 300-character path in a 260-character buffer returns 260, a full buffer;
        // the buffer then grows to 520, and 300 is less than 520, so the path is returned.
        path.resize(path.size() * 2);
    }
}

} // namespace

const std::string& ModulePath() {
    static const std::string path = FindModulePath();
    return path;
}

const std::string& ModuleDirectory() {
    static const std::string directory = [] {
        const std::string& path = ModulePath();
        // Keeps the trailing separator; a path with none gives the current folder.
        const size_t slash = path.find_last_of("\\/");
        return slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
    }();
    return directory;
}

void PinModule() {
    // The pinned reference is never released, which is the point.
    static const bool pinned = OwnModule(GET_MODULE_HANDLE_EX_FLAG_PIN) != nullptr;
    (void)pinned;
}

} // namespace platform
