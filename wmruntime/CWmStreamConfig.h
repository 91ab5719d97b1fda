#pragma once
#include "platform/ComObject.h"
#include "platform/WindowsMedia.h"

// What a profile keeps of one stream.
struct WmStreamSettings {
    WAVEFORMATEX wave{}; // the codec format: tag, rate, channels, average bytes
    bool vbr = false;
    DWORD passes = 1; // 2: the writer wants preprocessing passes first
    WORD number = 0;
    DWORD bitrate = 0; // as set by the caller; the codec format rules
};

// One codec format as a stream configuration; also its IWMMediaProps.
class CWmStreamConfig final : public ComObject<IWMStreamConfig, IWMMediaProps> {
  public:
    static CWmStreamConfig* Create(const WmStreamSettings& settings);

    HRESULT GetStreamType(GUID* type) override;
    HRESULT GetStreamNumber(WORD* number) override;
    HRESULT SetStreamNumber(WORD number) override;
    HRESULT GetBitrate(DWORD* bitsPerSecond) override;
    HRESULT SetBitrate(DWORD bitsPerSecond) override;

    HRESULT GetType(GUID* type) override;
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override;

    const WmStreamSettings& Settings() const { return settings; }

  private:
    explicit CWmStreamConfig(const WmStreamSettings& settings) : settings(settings) {}
    ~CWmStreamConfig() override = default;

    WmStreamSettings settings;
};
