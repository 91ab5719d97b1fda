/*
 * Keeps each named stream as a shared byte buffer in a map. CreateStream makes or replaces an
 * entry, OpenStream wraps the existing buffer in a new stream, and DestroyElement erases the
 * entry. Streams already handed out hold their own share of the buffer, so they keep the old bytes
 * after a replace or destroy.
 */
#include "control/CMemoryStorage.h"

#include <new>

CMemoryStorage* CMemoryStorage::Make() { return new (std::nothrow) CMemoryStorage; }

HRESULT CMemoryStorage::CreateStream(const OLECHAR* name, DWORD mode, IStream** stream) {
    if (!name || !stream)
        return E_POINTER;
    *stream = nullptr;
    try {
        // For a new name this inserts a null entry, and that null is what tells a new name from an
        // existing one.
        auto& bytes = streams[name];
        if (bytes && !(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        bytes = std::make_shared<std::vector<uint8_t>>();
        return HandNew(CMemoryStream::Make(bytes), stream);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CMemoryStorage::OpenStream(const OLECHAR* name, DWORD, IStream** stream) {
    if (!name || !stream)
        return E_POINTER;
    *stream = nullptr;
    const auto found = streams.find(name);
    if (found == streams.end())
        return STG_E_FILENOTFOUND;
    return HandNew(CMemoryStream::Make(found->second), stream);
}

HRESULT CMemoryStorage::DestroyElement(const OLECHAR* name) {
    if (!name)
        return E_POINTER;
    return streams.erase(name) ? S_OK : STG_E_FILENOTFOUND;
}
