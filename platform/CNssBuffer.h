#pragma once
#include <memory>

#include "platform/ComObject.h"
#include "platform/WindowsMedia.h"

// A sample buffer of fixed capacity; the used length starts at the capacity.
class CNssBuffer final : public ComObject<INSSBuffer> {
  public:
    // Null when the capacity cannot be allocated.
    static CNssBuffer* Create(DWORD capacity);

    HRESULT GetLength(DWORD* length) override;
    HRESULT SetLength(DWORD length) override;
    HRESULT GetMaxLength(DWORD* length) override;
    HRESULT GetBuffer(BYTE** buffer) override;
    HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) override;

    BYTE* Bytes() { return bytes.get(); }
    DWORD Length() const { return length; }

  private:
    explicit CNssBuffer(DWORD capacity);
    ~CNssBuffer() override = default;

    std::unique_ptr<BYTE[]> bytes;
    DWORD capacity;
    DWORD length;
};
