#pragma once
#include <memory>
#include <vector>

#include "control/ServerModule.h"
#include "platform/OleInterfaces.h"

// A stream over bytes in memory. Streams made over the same bytes (a
// storage's element opened twice, a clone) share them, each with its own
// position.
class CMemoryStream final : public ComObject<IStream> {
  public:
    using Bytes = std::shared_ptr<std::vector<uint8_t>>;

    // Null when out of memory.
    static CMemoryStream* Make(Bytes bytes = nullptr);

    const std::vector<uint8_t>& Contents() const { return *bytes; }

    HRESULT Read(void* data, ULONG size, ULONG* read) override;
    HRESULT Write(const void* data, ULONG size, ULONG* written) override;
    HRESULT Seek(int64_t move, DWORD origin, QWORD* position) override;
    HRESULT SetSize(QWORD size) override;
    HRESULT CopyTo(IStream* to, QWORD size, QWORD* read, QWORD* written) override;
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(QWORD, QWORD, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(QWORD, QWORD, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream** copy) override;

  private:
    explicit CMemoryStream(Bytes bytes) : bytes(std::move(bytes)) {}

    Bytes bytes;
    size_t position = 0;
    ModuleReference module;
};
