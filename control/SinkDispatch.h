#pragma once
#include "platform/ComTypes.h"

// The base of an event sink: an IDispatch that is only ever invoked by
// dispatch id (the source knows its events), so it offers no type
// information and no names. Sinks implement Invoke and their references.
class SinkDispatch : public IDispatch {
  public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

  protected:
    ~SinkDispatch() = default;
};
