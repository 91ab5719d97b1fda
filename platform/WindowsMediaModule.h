#pragma once
// The runtime's creation functions as the FFmpeg module exports them, and
// the library's calls of them once the module is loaded.
#include "platform/FfmpegModule.h"
#include "platform/WindowsMedia.h"

DRELVOX_FFMPEG_EXPORT HRESULT DrelvoxWmCreateSyncReader(IUnknown* certificate, DWORD rights,
                                                        IWMSyncReader** reader);
DRELVOX_FFMPEG_EXPORT HRESULT DrelvoxWmCreateProfileManager(IWMProfileManager** manager);
DRELVOX_FFMPEG_EXPORT HRESULT DrelvoxWmCreateWriter(IUnknown* reserved, IWMWriter** writer);
DRELVOX_FFMPEG_EXPORT HRESULT DrelvoxWmCreateWriterFileSink(IWMWriterFileSink** sink);

namespace platform {

// Our own reader, profile manager, writer and file sink over FFmpeg; without
// the module they answer as a runtime that is not installed.
HRESULT OwnWmCreateSyncReader(IUnknown* certificate, DWORD rights, IWMSyncReader** reader);
HRESULT OwnWmCreateProfileManager(IWMProfileManager** manager);
HRESULT OwnWmCreateWriter(IUnknown* reserved, IWMWriter** writer);
HRESULT OwnWmCreateWriterFileSink(IWMWriterFileSink** sink);

} // namespace platform
