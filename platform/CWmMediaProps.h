#pragma once
#include "platform/ComObject.h"
#include "platform/WindowsMedia.h"

// An audio media type: a subtype and its wave format.
class CWmMediaProps final : public IWMOutputMediaProps {
  public:
    static CWmMediaProps* Create(const GUID& subtype, const WAVEFORMATEX& wave);

    // GetMediaType's contract for any audio type: the size query, then the
    // fixed part followed by the wave format in the caller's buffer.
    static HRESULT FillMediaType(const GUID& subtype, const WAVEFORMATEX& wave, WM_MEDIA_TYPE* type,
                                 DWORD* size);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return refs.Add(); }
    ULONG Release() override { return refs.Release(this); }

    HRESULT GetType(GUID* type) override;
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override;

  private:
    CWmMediaProps(const GUID& subtype, const WAVEFORMATEX& wave) : subtype(subtype), wave(wave) {}
    ~CWmMediaProps() = default;

    friend class RefCount; // the last Release deletes
    RefCount refs;
    GUID subtype;
    WAVEFORMATEX wave;
};
