// The runtime's entry points where the system has none: our own reader,
// profile manager and writer over FFmpeg, in the FFmpeg module.
#include "platform/WindowsMedia.h"
#include "platform/WindowsMediaModule.h"

HRESULT WMCreateSyncReader(IUnknown* certificate, DWORD rights, IWMSyncReader** reader) {
    return platform::OwnWmCreateSyncReader(certificate, rights, reader);
}

HRESULT WMCreateProfileManager(IWMProfileManager** manager) {
    return platform::OwnWmCreateProfileManager(manager);
}

HRESULT WMCreateWriter(IUnknown* reserved, IWMWriter** writer) {
    return platform::OwnWmCreateWriter(reserved, writer);
}

HRESULT WMCreateWriterFileSink(IWMWriterFileSink** sink) {
    return platform::OwnWmCreateWriterFileSink(sink);
}

namespace platform {

std::string WindowsMediaRuntimeInUse() { return {}; }

} // namespace platform
