/*
 * Wraps one stream's settings as a stream configuration and as its media properties; the number
 * and bitrate can be changed, while the type and media type come from CWmMediaProps using the
 * stored wave format.
 */
#include "wmruntime/CWmStreamConfig.h"

#include <new>

#include "wmruntime/CWmMediaProps.h"

CWmStreamConfig* CWmStreamConfig::Create(const WmStreamSettings& settings) {
    return new (std::nothrow) CWmStreamConfig(settings);
}

HRESULT CWmStreamConfig::GetStreamType(GUID* type) { return GetType(type); }

HRESULT CWmStreamConfig::GetStreamNumber(WORD* number) {
    if (!number)
        return E_POINTER;
    *number = settings.number;
    return S_OK;
}

HRESULT CWmStreamConfig::SetStreamNumber(WORD number) {
    // ASF stream numbers take seven bits, and 0 names no stream.
    if (number < 1 || number > 63)
        return E_INVALIDARG;
    settings.number = number;
    return S_OK;
}

HRESULT CWmStreamConfig::GetBitrate(DWORD* bitsPerSecond) {
    if (!bitsPerSecond)
        return E_POINTER;
    *bitsPerSecond = settings.bitrate;
    return S_OK;
}

HRESULT CWmStreamConfig::SetBitrate(DWORD bitsPerSecond) {
    // Any value is taken; only the reported bitrate changes, while the wave format kept for
    // GetMediaType and for the writer keeps its own byte rate.
    settings.bitrate = bitsPerSecond;
    return S_OK;
}

HRESULT CWmStreamConfig::GetType(GUID* type) { return CWmMediaProps::FillType(type); }

HRESULT CWmStreamConfig::GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) {
    return CWmMediaProps::FillMediaType(WMMEDIASUBTYPE_WMAudioV8, settings.wave, type, size);
}
