#pragma once
#include <cstdint>
#include <vector>

#include "platform/ComBase.h"

// The sinks connected to one connection point, in connection order, each
// held by one reference. A cookie is the 1-based slot; a disconnected slot
// stays empty, so cookies and indexes keep their meaning while an event is
// being raised.
template <class Sink> class SinkList {
  public:
    SinkList() = default;
    SinkList(const SinkList&) = delete;
    SinkList& operator=(const SinkList&) = delete;
    ~SinkList() {
        for (Sink* sink : slots)
            if (sink)
                sink->Release();
    }

    // Takes a reference of its own.
    HRESULT Advise(Sink* sink, uint32_t* cookie) {
        if (!sink || !cookie)
            return E_POINTER;
        sink->AddRef();
        slots.push_back(sink);
        *cookie = static_cast<uint32_t>(slots.size());
        return S_OK;
    }
    // False when the cookie names no connection.
    bool Unadvise(uint32_t cookie) {
        if (cookie == 0 || cookie > slots.size() || !slots[cookie - 1])
            return false;
        Sink* sink = slots[cookie - 1];
        slots[cookie - 1] = nullptr;
        sink->Release();
        return true;
    }
    // Null slots are disconnected ones.
    const std::vector<Sink*>& Slots() const { return slots; }

  private:
    std::vector<Sink*> slots;
};
