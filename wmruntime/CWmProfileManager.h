#pragma once
#include "platform/ComObject.h"
#include "platform/WindowsMedia.h"

// Makes profiles and lists the codec formats; the enumeration settings of
// its one codec decide which formats it lists.
class CWmProfileManager final : public ComObject<IWMProfileManager, IWMCodecInfo3> {
  public:
    static CWmProfileManager* Create();

    HRESULT CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) override;
    HRESULT LoadProfileByID(REFGUID profileId, IWMProfile** profile) override;

    HRESULT GetCodecInfoCount(REFGUID type, DWORD* count) override;
    HRESULT GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) override;
    HRESULT GetCodecFormat(REFGUID type, DWORD codec, DWORD format,
                           IWMStreamConfig** config) override;
    HRESULT SetCodecEnumerationSetting(REFGUID type, DWORD codec, const WCHAR* name,
                                       WMT_ATTR_DATATYPE valueType, const BYTE* value,
                                       DWORD size) override;

  private:
    CWmProfileManager() = default;
    ~CWmProfileManager() override = default;

    // Formats listed under the current settings: every format, in CBR or
    // in two-pass VBR; none for one-pass VBR, which the codec lacks.
    bool ListsFormats() const { return !vbr || passes == 2; }

    bool vbr = false;
    DWORD passes = 1;
};
