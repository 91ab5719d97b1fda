#pragma once
// The shared body of our COM-style objects: a reference count (the creator
// holds the first reference; the last Release deletes the object) and a
// QueryInterface that answers IUnknown and every interface listed, with the
// ids InterfaceIds<I> gives for each. Counted atomically, since a job's
// objects are made on the host's thread and used on its worker.
#include <atomic>
#include <new>

#include "platform/ComBase.h"

// Specialised next to each interface: `ids`, the ids that name it (its own,
// and those of the interfaces it extends).
template <class Interface> struct InterfaceIds;

template <class First, class... Rest> class ComObject : public First, public Rest... {
  public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown)
            *object = static_cast<First*>(this);
        else
            (Offer<First>(iid, object) || ... || Offer<Rest>(iid, object));
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return count.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        const ULONG left = count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

  protected:
    ComObject() = default;
    virtual ~ComObject() = default;

  private:
    template <class Interface> bool Offer(REFIID iid, void** object) {
        for (const IID* id : InterfaceIds<Interface>::ids) {
            if (iid == *id) {
                *object = static_cast<Interface*>(this);
                return true;
            }
        }
        return false;
    }

    std::atomic<ULONG> count{1};
};

// Gives a freshly made object's reference (null: none could be made) to an
// out-parameter.
template <class Interface, class Object> HRESULT HandNew(Object* made, Interface** out) {
    if (!out) {
        if (made)
            made->Release();
        return E_POINTER;
    }
    *out = made;
    return made ? S_OK : E_OUTOFMEMORY;
}
