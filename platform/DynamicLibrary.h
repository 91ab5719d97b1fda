#pragma once
// Run-time loading of shared libraries, in the host-platform vocabulary the
// codecs are written in (over dlopen/dlsym/dlclose on Linux).
#include <memory>
#include <string>

namespace platform {

using HMODULE = void*; // null when nothing is loaded

// Loads the library at `path` with every symbol resolved now; null when the
// file is missing or not a loadable library.
HMODULE LoadLibraryA(const char* path);
// The address of an exported symbol, or null.
void* GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);
#ifdef _WIN32
// A library of the system's own by its file name, from the system's folder
// only (never one planted beside the program); null when it is not there.
HMODULE LoadSystemLibrary(const char* name);
#endif

struct LibraryCloser {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
// A loaded library that is released with its owner.
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

// The library at `path`, loaded by the first call that finds it and then
// kept for the life of the process: never freed, so one thread's unload can
// never meet another's load, and later calls cost a lookup. A library that
// is not there (or does not load) is looked for again at the next call, so
// one put in place later is found. Thread-safe.
HMODULE LoadKeptLibrary(const std::string& path);

// The folder of the shared library holding the control, with a trailing
// '/'. Fixed for the life of the process.
const std::string& ModuleDirectory();
// Where the libraries the control loads at run time (the FFmpeg module, the
// SMAF libraries) live: the folder `drelvox/` inside ModuleDirectory() when
// there is one (an installed library keeps them out of the system's library
// folder), else ModuleDirectory() itself (a build, or a folder moved whole).
const std::string& RuntimeLibraryDirectory();
// The same choice for a given module folder (with its trailing separator).
std::string RuntimeLibraryDirectory(const std::string& moduleDirectory);
// The absolute path of that shared library file itself; empty when the
// loader cannot tell.
const std::string& ModulePath();

// Marks the shared library that holds this code as never to be unloaded.
// Idempotent and cheap after the first call.
void PinModule();

} // namespace platform
