// The runtime's entry points where the system has none: our own reader,
// profile manager and writer over FFmpeg, in the FFmpeg module. Without the
// module the runtime answers as one that is not installed.
#include "platform/WindowsMedia.h"
#include "platform/posix/WindowsMediaModule.h"

namespace {

template <class Entry, class Made, class... Args>
HRESULT Forward(Entry* entry, Made** made, Args... args) {
    if (!entry) {
        if (made)
            *made = nullptr;
        return kRuntimeNotRegistered;
    }
    return entry(args..., made);
}

} // namespace

HRESULT WMCreateSyncReader(IUnknown* certificate, DWORD rights, IWMSyncReader** reader) {
    return Forward(DRELVOX_FFMPEG_ENTRY(DrelvoxWmCreateSyncReader), reader, certificate, rights);
}

HRESULT WMCreateProfileManager(IWMProfileManager** manager) {
    return Forward(DRELVOX_FFMPEG_ENTRY(DrelvoxWmCreateProfileManager), manager);
}

HRESULT WMCreateWriter(IUnknown* reserved, IWMWriter** writer) {
    return Forward(DRELVOX_FFMPEG_ENTRY(DrelvoxWmCreateWriter), writer, reserved);
}

HRESULT WMCreateWriterFileSink(IWMWriterFileSink** sink) {
    return Forward(DRELVOX_FFMPEG_ENTRY(DrelvoxWmCreateWriterFileSink), sink);
}
