/*
 * A reference-counted profile that keeps the settings of each stream given to AddStream. Those
 * settings are read back through Streams() once the profile is filled.
 */
#pragma once
#include <vector>

#include "platform/CWmStreamConfig.h"
#include "platform/ComObject.h"
#include "platform/WindowsMedia.h"

class CWmProfile final : public IWMProfile {
  public:
    static CWmProfile* Create();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return refs.Add(); }
    ULONG Release() override { return refs.Release(this); }

    HRESULT GetStreamCount(DWORD* count) override;
    HRESULT AddStream(IWMStreamConfig* config) override;

    const std::vector<WmStreamSettings>& Streams() const { return streams; }

  private:
    // Construction goes only through Create, and deletion only through the last Release.
    CWmProfile() = default;
    ~CWmProfile() = default;

    friend class RefCount; // the last Release deletes
    RefCount refs;
    std::vector<WmStreamSettings> streams;
};
