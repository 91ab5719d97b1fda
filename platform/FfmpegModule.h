#pragma once
// The codecs that need FFmpeg (the MP4 reader and writer, our Windows Media
// runtime) live in a module of their own beside the control's library, so a
// process that never reads or writes those formats never maps FFmpeg's
// libraries. Each user looks up its own entry point by name; a missing or
// unloadable module makes those formats unavailable and nothing else.
//
// A build that links FFmpeg into the library (Windows: one static DLL)
// defines DRELVOX_FFMPEG_LINKED and calls the entry points directly.
#include <string>

#include "platform/DynamicLibrary.h"

#ifdef DRELVOX_FFMPEG_LINKED
#define DRELVOX_FFMPEG_EXPORT extern "C"
// The entry point `name` itself.
#define DRELVOX_FFMPEG_ENTRY(name) (&name)
#else
#define DRELVOX_FFMPEG_EXPORT extern "C" __attribute__((visibility("default")))
// The entry point `name` of the loaded module, typed as declared; null when
// the module or the entry point is missing.
#define DRELVOX_FFMPEG_ENTRY(name) (::platform::FfmpegEntry<decltype(name)>(#name))
#endif

namespace platform {

// The module's file name, in the control's folder.
inline constexpr const char* kFfmpegModuleFile = "libdrelvox-ffmpeg.so";

// Loads the module the first time it is asked for (once per process, from
// any thread) and keeps it loaded; null when it is missing or unloadable.
HMODULE FfmpegModule();

// Why the module is not there, naming its file; empty when it loaded (and in
// a build that links FFmpeg in).
std::string FfmpegModuleProblem();

template <class Function> Function* FfmpegEntry(const char* name) {
    return reinterpret_cast<Function*>(GetProcAddress(FfmpegModule(), name));
}

} // namespace platform
