#pragma once
#include <cstdint>

#include "control/SinkList.h"
#include "control/VarnelleMemberList.h"
#include "platform/ComTypes.h"

// Event dispatch ids of _IVarnelleEvents.
enum VarnelleEventId : DISPID {
#define DRELVOX_EVENT_ID(id, Name, ...) DISPID_##Name = id,
    DRELVOX_VARNELLE_EVENTS(DRELVOX_EVENT_ID)
#undef DRELVOX_EVENT_ID
};

// The control's event source: the connection point for _IVarnelleEvents: connected sinks in
// connection order, and one Fire operation per event. Used on the object's thread only.
class CProxy_IVarnelleEvents {
  public:
    CProxy_IVarnelleEvents() = default;
    CProxy_IVarnelleEvents(const CProxy_IVarnelleEvents&) = delete;
    CProxy_IVarnelleEvents& operator=(const CProxy_IVarnelleEvents&) = delete;

    // Connects a sink (holding a reference); the cookie is 1-based.
    HRESULT Advise(IDispatch* sink, uint32_t* cookie);
    HRESULT Unadvise(uint32_t cookie);

#define DRELVOX_FIRE(id, Name, ...)                                                                \
    void Fire_##Name(__VA_OPT__(LONG __VA_ARGS__)) {                                               \
        Fire(DISPID_##Name __VA_OPT__(, &__VA_ARGS__));                                            \
    }
    DRELVOX_VARNELLE_EVENTS(DRELVOX_FIRE)
#undef DRELVOX_FIRE

    // The connections, for the connection point's enumeration.
    SinkList<IDispatch>& Sinks() { return sinks; }

  private:
    void Fire(DISPID event, const LONG* argument = nullptr);

    SinkList<IDispatch> sinks;
};
