/*
 * Supplies IWMOutputMediaProps for one audio type whose subtype and wave format it holds by value.
 * GetType and GetMediaType pass to static fillers that other types can call with their own values.
 * FillMediaType keeps the size-query contract: a null type returns only the size needed.
 */
#include "wmruntime/CWmMediaProps.h"

#include <cstring>
#include <new>

// Yields nullptr when allocation fails.
CWmMediaProps* CWmMediaProps::Create(const GUID& subtype, const WAVEFORMATEX& wave) {
    return new (std::nothrow) CWmMediaProps(subtype, wave);
}

HRESULT CWmMediaProps::FillMediaType(const GUID& subtype, const WAVEFORMATEX& wave,
                                     WM_MEDIA_TYPE* type, DWORD* size) {
    if (!size)
        return E_POINTER;
    // Room for the fixed part and one WAVEFORMATEX after it; a smaller buffer gives E_INVALIDARG
    // with nothing written.
    constexpr DWORD kNeeded = sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX);
    if (!type) {
        *size = kNeeded;
        return S_OK;
    }
    if (*size < kNeeded)
        return E_INVALIDARG;
    // The format block follows the fixed part, which may leave it unaligned:
    // it is a byte copy and read back the same way.
    auto* block = reinterpret_cast<BYTE*>(type) + sizeof(WM_MEDIA_TYPE);
    std::memcpy(block, &wave, sizeof wave);
    *type = WM_MEDIA_TYPE{
        WMMEDIATYPE_Audio,    subtype, 1, 0, wave.nBlockAlign, WMFORMAT_WaveFormatEx, nullptr,
        sizeof(WAVEFORMATEX), block};
    *size = kNeeded;
    return S_OK;
}

HRESULT CWmMediaProps::FillType(GUID* type) {
    if (!type)
        return E_POINTER;
    *type = WMMEDIATYPE_Audio;
    return S_OK;
}

HRESULT CWmMediaProps::GetType(GUID* type) { return FillType(type); }

HRESULT CWmMediaProps::GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) {
    return FillMediaType(subtype, wave, type, size);
}
