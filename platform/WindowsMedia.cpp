/*
 * Reads the wave format of an audio media type from the runtime's media properties in two calls:
 * one asks the size, one fills a buffer of that size.
 */
#include "platform/WindowsMedia.h"

#include <cstring>
#include <vector>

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
    // pbFormat points into storage, so the copy must happen before storage is freed; format bytes
    // past the fixed WAVEFORMATEX are not copied.
    std::memcpy(wave, type->pbFormat, sizeof *wave);
    return true;
}
