#include "platform/WindowsMedia.h"

#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/CWmProfileManager.h"
#include "platform/CWmSyncReader.h"
#include "platform/CWmWriter.h"
#include "platform/CWmWriterFileSink.h"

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

bool ReadWaveMediaType(IWMMediaProps* props, GUID* subtype, WAVEFORMATEX* wave) {
    DWORD size = 0;
    if (!props || Failed(props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE))
        return false;
    // Whole words, so the fixed part is aligned.
    std::vector<uint64_t> storage((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
    if (Failed(props->GetMediaType(type, &size)))
        return false;
    if (type->majortype != WMMEDIATYPE_Audio || type->formattype != WMFORMAT_WaveFormatEx ||
        !type->pbFormat || type->cbFormat < sizeof(WAVEFORMATEX))
        return false;
    if (subtype)
        *subtype = type->subtype;
    std::memcpy(wave, type->pbFormat, sizeof *wave);
    return true;
}
