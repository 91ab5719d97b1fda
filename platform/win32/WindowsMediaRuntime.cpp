// The runtime's entry points on Windows: the system's Windows Media runtime
// where it can do the WMA blocks' work, else our own over FFmpeg (a Windows
// without the Media Format runtime, or one whose writer is a stub).
#include <cstdlib>
#include <string>

#include "platform/WindowsMedia.h"
#include "platform/WindowsMediaModule.h"
#include "platform/win32/SystemWindowsMedia.h"

namespace {

struct Choice {
    bool system = false;
    std::string words;
};

// Made at the first call, once per process: every object of a job, and
// every job, then comes from the same runtime.
const Choice& Chosen() {
    static const Choice choice = []() -> Choice {
        const char* forced = std::getenv(platform::kWmaRuntimeVariable);
        const std::string side = forced ? forced : "";
        const std::string by = std::string(", as ") + platform::kWmaRuntimeVariable + " says";
        if (side == "system")
            return {true, "the system's (wmvcore.dll)" + by};
        if (side == "ours")
            return {false, "ours (FFmpeg)" + by};
        std::string problem;
        if (system_wm::CanServe(&problem))
            return {true, "the system's (wmvcore.dll)"};
        return {false, "ours (FFmpeg); the system's cannot serve: " + problem};
    }();
    return choice;
}

} // namespace

HRESULT WMCreateSyncReader(IUnknown* certificate, DWORD rights, IWMSyncReader** reader) {
    return Chosen().system ? system_wm::CreateSyncReader(certificate, rights, reader)
                           : platform::OwnWmCreateSyncReader(certificate, rights, reader);
}

HRESULT WMCreateProfileManager(IWMProfileManager** manager) {
    return Chosen().system ? system_wm::CreateProfileManager(manager)
                           : platform::OwnWmCreateProfileManager(manager);
}

HRESULT WMCreateWriter(IUnknown* reserved, IWMWriter** writer) {
    return Chosen().system ? system_wm::CreateWriter(reserved, writer)
                           : platform::OwnWmCreateWriter(reserved, writer);
}

HRESULT WMCreateWriterFileSink(IWMWriterFileSink** sink) {
    return Chosen().system ? system_wm::CreateWriterFileSink(sink)
                           : platform::OwnWmCreateWriterFileSink(sink);
}

namespace platform {

std::string WindowsMediaRuntimeInUse() { return Chosen().words; }

} // namespace platform
