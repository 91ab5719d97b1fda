#pragma once
// The runtime's creation functions as the FFmpeg module exports them; the
// WMCreate* functions forward to them once the module is loaded.
#include "platform/FfmpegModule.h"
#include "platform/WindowsMedia.h"

DRELVOX_FFMPEG_EXPORT HRESULT DrelvoxWmCreateSyncReader(IUnknown* certificate, DWORD rights,
                                                        IWMSyncReader** reader);
DRELVOX_FFMPEG_EXPORT HRESULT DrelvoxWmCreateProfileManager(IWMProfileManager** manager);
DRELVOX_FFMPEG_EXPORT HRESULT DrelvoxWmCreateWriter(IUnknown* reserved, IWMWriter** writer);
DRELVOX_FFMPEG_EXPORT HRESULT DrelvoxWmCreateWriterFileSink(IWMWriterFileSink** sink);
