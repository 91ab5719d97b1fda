#pragma once
// The reference count of our runtime objects: the creator holds the first
// reference; the last Release deletes the object. Counted atomically, since
// a job's objects are made on the host's thread and used on its worker.
#include <atomic>

#include "platform/ComBase.h"

class RefCount {
  public:
    ULONG Add() { return count.fetch_add(1, std::memory_order_relaxed) + 1; }
    template <class Object> ULONG Release(Object* object) {
        const ULONG left = count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete object;
        return left;
    }

  private:
    std::atomic<ULONG> count{1};
};

// Hands out `face` with a new reference, the shape every QueryInterface
// answer takes.
template <class Interface> HRESULT Hand(Interface* face, void** object) {
    face->AddRef();
    *object = face;
    return S_OK;
}

inline HRESULT NoInterface(void** object) {
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

// Gives one new reference of a freshly made object (count 1) to an
// out-parameter, or reports that none could be made.
template <class Interface, class Object> HRESULT HandNew(Object* made, Interface** out) {
    if (!out) {
        if (made)
            made->Release();
        return E_POINTER;
    }
    *out = made;
    return made ? S_OK : E_OUTOFMEMORY;
}
