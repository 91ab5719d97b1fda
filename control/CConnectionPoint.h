/*
 * Implements one IConnectionPoint over a SinkList that the connectable object owns, and forwards
 * reference counting to that object's container. Advise narrows each sink to the connection
 * interface, or to IDispatch for a dispinterface, before handing it to the list. Unadvise and
 * EnumConnections work on the same list. EnumConnections reports each occupied slot with its index
 * plus one as the cookie.
 */
#pragma once
#include "control/CEnumSnapshot.h"
#include "control/SinkList.h"
#include "platform/OleInterfaces.h"

// One outgoing interface of a connectable object. It is part of that
// object: its references are the object's, and it lives as long as the
// object does. Sinks are asked for the outgoing interface; for a
// dispinterface, a plain IDispatch sink is taken as well.
template <class Sink> class CConnectionPoint final : public IConnectionPoint {
  public:
    CConnectionPoint(IConnectionPointContainer& container, const IID& iid, SinkList<Sink>& sinks,
                     bool dispinterface)
        : container(container), iid(iid), sinks(sinks), dispinterface(dispinterface) {}
    CConnectionPoint(const CConnectionPoint&) = delete;
    CConnectionPoint& operator=(const CConnectionPoint&) = delete;

    // Answers only IUnknown and IConnectionPoint; the out pointer is nulled first, so a caller
    // sees null on E_NOINTERFACE.
    HRESULT QueryInterface(REFIID asked, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (asked != IID_IUnknown && asked != IID_IConnectionPoint)
            return E_NOINTERFACE;
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    // Counts go to the container, so a reference to this point keeps the whole connectable object
    // alive.
    ULONG AddRef() override { return container.AddRef(); }
    ULONG Release() override { return container.Release(); }

    HRESULT GetConnectionInterface(IID* out) override {
        if (!out)
            return E_POINTER;
        *out = iid;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override {
        if (!out)
            return E_POINTER;
        // The returned pointer carries its own reference, which the caller releases.
        container.AddRef();
        *out = &container;
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        if (!sink || !cookie)
            return E_POINTER;
        *cookie = 0;
        Sink* typed = nullptr;
        // A dispinterface sink may expose only IDispatch, so that query is the fallback; when both
        // fail, nothing is added to the list.
        if (Failed(sink->QueryInterface(iid, reinterpret_cast<void**>(&typed))) &&
            (!dispinterface ||
             Failed(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&typed)))))
            return CONNECT_E_CANNOTCONNECT;
        const HRESULT result = sinks.Advise(typed, cookie);
        typed->Release(); // the list holds its own reference
        return result;
    }
    HRESULT Unadvise(DWORD cookie) override {
        return sinks.Unadvise(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
    }
    HRESULT EnumConnections(IEnumConnections** out) override {
        if (!out)
            return E_POINTER;
        std::vector<CONNECTDATA> connections;
        const auto& slots = sinks.Slots();
        // Empty slots are skipped, and slot i reports cookie i + 1: slot 0 gives cookie 1, so 0
        // never names a connection.
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i])
                connections.push_back({slots[i], static_cast<DWORD>(i + 1)});
        // The enumerator takes the vector by move, so later Advise or Unadvise calls do not change
        // what it yields.
        return HandNew(CEnumSnapshot<IEnumConnections>::Make(std::move(connections)), out);
    }

  private:
    IConnectionPointContainer& container;
    const IID iid;
    SinkList<Sink>& sinks;
    // Fixed at construction; it alone allows the IDispatch fallback in Advise.
    const bool dispinterface;
};
