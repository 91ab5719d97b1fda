// The runtime's entry points where the system has none: our own reader,
// profile manager and writer over FFmpeg.
#include "platform/FfmpegHandles.h"
#include "platform/WindowsMedia.h"
#include "platform/posix/CWmProfileManager.h"
#include "platform/posix/CWmSyncReader.h"
#include "platform/posix/CWmWriter.h"
#include "platform/posix/CWmWriterFileSink.h"

HRESULT WMCreateSyncReader(IUnknown* /*certificate*/, DWORD rights, IWMSyncReader** reader) {
    ffmpeg::QuietLog();
    if (reader)
        *reader = nullptr;
    if (rights != WMT_RIGHT_PLAYBACK)
        return E_INVALIDARG;
    return HandNew(CWmSyncReader::Create(), reader);
}

HRESULT WMCreateProfileManager(IWMProfileManager** manager) {
    return HandNew(CWmProfileManager::Create(), manager);
}

HRESULT WMCreateWriter(IUnknown* /*reserved*/, IWMWriter** writer) {
    ffmpeg::QuietLog();
    return HandNew(CWmWriter::Create(), writer);
}

HRESULT WMCreateWriterFileSink(IWMWriterFileSink** sink) {
    return HandNew(CWmWriterFileSink::Create(), sink);
}
