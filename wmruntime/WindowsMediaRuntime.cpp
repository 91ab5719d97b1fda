// The module's side of the runtime's entry points: our own reader, profile
// manager and writer over FFmpeg.
#include "ffmpeg/FfmpegHandles.h"
#include "platform/WindowsMediaModule.h"
#include "wmruntime/CWmProfileManager.h"
#include "wmruntime/CWmSyncReader.h"
#include "wmruntime/CWmWriter.h"
#include "wmruntime/CWmWriterFileSink.h"

HRESULT DrelvoxWmCreateSyncReader(IUnknown* /*certificate*/, DWORD rights, IWMSyncReader** reader) {
    ffmpeg::SettleProcessWide();
    if (reader)
        *reader = nullptr;
    if (rights != WMT_RIGHT_PLAYBACK)
        return E_INVALIDARG;
    return HandNew(CWmSyncReader::Create(), reader);
}

HRESULT DrelvoxWmCreateProfileManager(IWMProfileManager** manager) {
    return HandNew(CWmProfileManager::Create(), manager);
}

HRESULT DrelvoxWmCreateWriter(IUnknown* /*reserved*/, IWMWriter** writer) {
    ffmpeg::SettleProcessWide();
    return HandNew(CWmWriter::Create(), writer);
}

HRESULT DrelvoxWmCreateWriterFileSink(IWMWriterFileSink** sink) {
    return HandNew(CWmWriterFileSink::Create(), sink);
}
