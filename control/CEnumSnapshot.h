#pragma once
#include <new>
#include <vector>

#include "control/ServerModule.h"
#include "platform/OleInterfaces.h"

namespace enum_items {
// Every item handed out carries a reference of its own.
inline void AddRef(IConnectionPoint* item) { item->AddRef(); }
inline void Release(IConnectionPoint* item) { item->Release(); }
inline void AddRef(const CONNECTDATA& item) { item.pUnk->AddRef(); }
inline void Release(const CONNECTDATA& item) { item.pUnk->Release(); }
} // namespace enum_items

// An enumerator over a copy of a list taken when it was made, so that
// connecting or disconnecting during an enumeration changes nothing in it.
// Holds a reference to every item.
template <class Enum> class CEnumSnapshot final : public ComObject<Enum> {
  public:
    using Item = typename Enum::Item;

    // Null when out of memory.
    static CEnumSnapshot* Make(std::vector<Item> items, size_t position = 0) {
        return new (std::nothrow) CEnumSnapshot(std::move(items), position);
    }

    HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG given = 0;
        for (; given < count && position < items.size(); ++given, ++position) {
            out[given] = items[position];
            enum_items::AddRef(out[given]);
        }
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        const size_t left = items.size() - position;
        position += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        position = 0;
        return S_OK;
    }
    HRESULT Clone(Enum** copy) override { return HandNew(Make(items, position), copy); }

  private:
    CEnumSnapshot(std::vector<Item> taken, size_t at) : items(std::move(taken)), position(at) {
        for (const Item& item : items)
            enum_items::AddRef(item);
    }
    ~CEnumSnapshot() override {
        for (const Item& item : items)
            enum_items::Release(item);
    }

    std::vector<Item> items;
    size_t position;
    ModuleReference module;
};
