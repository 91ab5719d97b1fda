/*
 * Each of the four Own* creation functions hands its arguments to the matching function exported
 * by the FFmpeg module, through Forward. Where that entry is null, Forward answers
 * kRuntimeNotRegistered and nulls the out-pointer.
 */
#include "platform/WindowsMediaModule.h"

namespace platform {

namespace {

template <class Entry, class Made, class... Args>
HRESULT Forward(Entry* entry, Made** made, Args... args) {
    if (!entry) {
        if (made)
            *made = nullptr;
        return kRuntimeNotRegistered;
    }
    // The out-pointer goes after the other arguments, matching the exported signatures; the
    // reader's call becomes entry(certificate, rights, reader).
    return entry(args..., made);
}

} // namespace

HRESULT OwnWmCreateSyncReader(IUnknown* certificate, DWORD rights, IWMSyncReader** reader) {
    return Forward(DRELVOX_FFMPEG_ENTRY(DrelvoxWmCreateSyncReader), reader, certificate, rights);
}

HRESULT OwnWmCreateProfileManager(IWMProfileManager** manager) {
    return Forward(DRELVOX_FFMPEG_ENTRY(DrelvoxWmCreateProfileManager), manager);
}

HRESULT OwnWmCreateWriter(IUnknown* reserved, IWMWriter** writer) {
    return Forward(DRELVOX_FFMPEG_ENTRY(DrelvoxWmCreateWriter), writer, reserved);
}

HRESULT OwnWmCreateWriterFileSink(IWMWriterFileSink** sink) {
    return Forward(DRELVOX_FFMPEG_ENTRY(DrelvoxWmCreateWriterFileSink), sink);
}

} // namespace platform
