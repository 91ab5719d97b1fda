/*
 * Declares an in-memory IStorage whose elements are UTF-16-named streams only. Sub-storage, copy,
 * move and rename calls refuse. Commit, Revert and SetClass succeed without doing anything, since
 * nothing is held anywhere but in memory.
 */
#pragma once
#include <map>
#include <string>

#include "control/CMemoryStream.h"

// A storage in memory that holds named streams (no sub-storages): what a
// container hands to IPersistStorage.
class CMemoryStorage final : public ComObject<IStorage> {
  public:
    // Null when out of memory.
    static CMemoryStorage* Make();

    HRESULT CreateStream(const OLECHAR* name, DWORD mode, IStream** stream) override;
    HRESULT OpenStream(const OLECHAR* name, DWORD mode, IStream** stream) override;
    HRESULT CreateStorage(const OLECHAR*, DWORD, IStorage**) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT OpenStorage(const OLECHAR*, DWORD, IStorage**) override { return STG_E_FILENOTFOUND; }
    HRESULT CopyTo(IStorage*) override { return STG_E_INVALIDFUNCTION; }
    HRESULT MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT DestroyElement(const OLECHAR* name) override;
    HRESULT RenameElement(const OLECHAR*, const OLECHAR*) override { return STG_E_INVALIDFUNCTION; }
    HRESULT SetClass(REFCLSID) override { return S_OK; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }

  private:
    CMemoryStorage() = default;

    // Each buffer is shared by every stream opened on that name, so bytes written through one are
    // read by the others, each at its own position.
    std::map<std::u16string, CMemoryStream::Bytes> streams;
    ModuleReference module;
};
