/*
 * Profile object, made only through Create since its constructor and destructor are private;
 * Streams() hands the writer the stream settings in the order they were added.
 */
#pragma once
#include <vector>

#include "platform/ComObject.h"
#include "platform/WindowsMedia.h"
#include "wmruntime/CWmStreamConfig.h"

class CWmProfile final : public ComObject<IWMProfile> {
  public:
    static CWmProfile* Create();

    HRESULT GetStreamCount(DWORD* count) override;
    HRESULT AddStream(IWMStreamConfig* config) override;

    const std::vector<WmStreamSettings>& Streams() const { return streams; }

  private:
    CWmProfile() = default;
    ~CWmProfile() override = default;

    std::vector<WmStreamSettings> streams;
};
