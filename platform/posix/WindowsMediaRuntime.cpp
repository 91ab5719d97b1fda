// The runtime's entry points where the system has none: our own reader,
// profile manager and writer over FFmpeg.
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/WindowsMedia.h"
#include "platform/posix/CWmProfileManager.h"
#include "platform/posix/CWmSyncReader.h"
#include "platform/posix/CWmWriter.h"
#include "platform/posix/CWmWriterFileSink.h"

namespace {

// A runtime inside a host's process reports through its results, never on
// the host's stderr: FFmpeg would print every damaged packet of a file.
void QuietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

} // namespace

HRESULT WMCreateSyncReader(IUnknown* /*certificate*/, DWORD rights, IWMSyncReader** reader) {
    QuietLibraries();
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
    QuietLibraries();
    return HandNew(CWmWriter::Create(), writer);
}

HRESULT WMCreateWriterFileSink(IWMWriterFileSink** sink) {
    return HandNew(CWmWriterFileSink::Create(), sink);
}
