#pragma once
#include "platform/ComObject.h"
#include "platform/WindowsMedia.h"

// An audio media type: a subtype and its wave format.
class CWmMediaProps final : public ComObject<IWMOutputMediaProps> {
  public:
    static CWmMediaProps* Create(const GUID& subtype, const WAVEFORMATEX& wave);

    // GetMediaType's contract for any audio type: the size query, then the
    // fixed part followed by the wave format in the caller's buffer.
    static HRESULT FillMediaType(const GUID& subtype, const WAVEFORMATEX& wave, WM_MEDIA_TYPE* type,
                                 DWORD* size);
    // GetType's answer for any of our types: audio.
    static HRESULT FillType(GUID* type);

    HRESULT GetType(GUID* type) override;
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override;

  private:
    CWmMediaProps(const GUID& subtype, const WAVEFORMATEX& wave) : subtype(subtype), wave(wave) {}
    ~CWmMediaProps() override = default;

    GUID subtype;
    WAVEFORMATEX wave;
};
