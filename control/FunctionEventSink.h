#pragma once
#include <functional>

#include "control/SinkDispatch.h"
#include "platform/ComTypes.h"

// An event sink for C++ hosts: hands each event of the control to one
// function, with its argument (0 for events without one). Lives on the
// stack of the host thread, so reference counts only keep COM's shape.
class FunctionEventSink : public SinkDispatch {
  public:
    explicit FunctionEventSink(std::function<void(DISPID event, LONG argument)> handler)
        : handler(std::move(handler)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        LONG argument = 0;
        if (params && params->cArgs == 1 && params->rgvarg[0].vt == VT_I4)
            argument = params->rgvarg[0].lVal;
        handler(member, argument);
        return S_OK;
    }

  private:
    std::function<void(DISPID, LONG)> handler;
};
