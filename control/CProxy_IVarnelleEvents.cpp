#include "control/CProxy_IVarnelleEvents.h"

CProxy_IVarnelleEvents::~CProxy_IVarnelleEvents() {
    for (IDispatch* sink : sinks)
        if (sink)
            sink->Release();
}

HRESULT CProxy_IVarnelleEvents::Advise(IDispatch* sink, uint32_t* cookie) {
    if (!sink || !cookie)
        return E_POINTER;
    sink->AddRef();
    sinks.push_back(sink);
    *cookie = static_cast<uint32_t>(sinks.size());
    return S_OK;
}

HRESULT CProxy_IVarnelleEvents::Unadvise(uint32_t cookie) {
    if (cookie == 0 || cookie > sinks.size() || !sinks[cookie - 1])
        return CONNECT_E_NOCONNECTION;
    IDispatch* sink = sinks[cookie - 1];
    sinks[cookie - 1] = nullptr;
    sink->Release();
    return S_OK;
}

void CProxy_IVarnelleEvents::Fire(DISPID event, const LONG* argument) {
    // The count is taken once: a handler may connect or disconnect sinks
    // while the event is being raised.
    const size_t count = sinks.size();
    for (size_t index = 0; index < count; ++index) {
        if (index >= sinks.size() || !sinks[index])
            continue;
        IDispatch* sink = sinks[index];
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
