#pragma once
#include <cstdint>

#include "control/ComTypes.h"
#include "control/SinkList.h"

// Event dispatch ids of _IVarnelleEvents.
enum VarnelleEventId : DISPID {
    DISPID_OnConvertBegin = 1,
    DISPID_OnConvertEnd = 2,
    DISPID_OnConvertProgress = 3,
    DISPID_OnPlayBegin = 4,
    DISPID_OnPlayEnd = 5,
    DISPID_OnPlayPosition = 6,
};

// The connection point for _IVarnelleEvents: connected sinks in connection
// order, and one Fire operation per event. Used on the object's thread only.
class CProxy_IVarnelleEvents {
  public:
    CProxy_IVarnelleEvents() = default;
    CProxy_IVarnelleEvents(const CProxy_IVarnelleEvents&) = delete;
    CProxy_IVarnelleEvents& operator=(const CProxy_IVarnelleEvents&) = delete;

    // Connects a sink (holding a reference); the cookie is 1-based.
    HRESULT Advise(IDispatch* sink, uint32_t* cookie);
    HRESULT Unadvise(uint32_t cookie);

    void Fire_OnConvertBegin() { Fire(DISPID_OnConvertBegin, nullptr); }
    void Fire_OnConvertEnd() { Fire(DISPID_OnConvertEnd, nullptr); }
    void Fire_OnConvertProgress(LONG percentDone) { Fire(DISPID_OnConvertProgress, &percentDone); }
    void Fire_OnPlayBegin() { Fire(DISPID_OnPlayBegin, nullptr); }
    void Fire_OnPlayEnd() { Fire(DISPID_OnPlayEnd, nullptr); }
    void Fire_OnPlayPosition(LONG timeMs) { Fire(DISPID_OnPlayPosition, &timeMs); }

    // The connections, for the connection point's enumeration.
    SinkList<IDispatch>& Sinks() { return sinks; }

  private:
    void Fire(DISPID event, const LONG* argument);

    SinkList<IDispatch> sinks;
};
