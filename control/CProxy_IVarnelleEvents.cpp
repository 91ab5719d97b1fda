#include "control/CProxy_IVarnelleEvents.h"

HRESULT CProxy_IVarnelleEvents::Advise(IDispatch* sink, uint32_t* cookie) {
    return sinks.Advise(sink, cookie);
}

HRESULT CProxy_IVarnelleEvents::Unadvise(uint32_t cookie) {
    return sinks.Unadvise(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
}

void CProxy_IVarnelleEvents::Fire(DISPID event, const LONG* argument) {
    // The count is taken once: a handler may connect or disconnect sinks
    // while the event is being raised.
    const std::vector<IDispatch*>& slots = sinks.Slots();
    const size_t count = slots.size();
    for (size_t index = 0; index < count; ++index) {
        if (index >= slots.size() || !slots[index])
            continue;
        IDispatch* sink = slots[index];
        sink->AddRef();
        VARIANT value;
        VariantInit(&value);
        DISPPARAMS params{nullptr, nullptr, 0, 0};
        if (argument) {
            value.vt = VT_I4;
            value.lVal = *argument;
            params.rgvarg = &value;
            params.cArgs = 1;
        }
        // A failing sink neither stops the others nor gets disconnected.
        sink->Invoke(event, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                     nullptr, nullptr);
        sink->Release();
    }
}
