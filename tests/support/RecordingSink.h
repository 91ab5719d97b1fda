/*
 * Records each IDispatch call a SinkDispatch connection fires, in arrival order, so tests can
 * compare event ids and integer arguments afterwards. Invoke also checks through gtest that every
 * call is a plain method call with no named arguments. A test may hook onEvent to react in the
 * middle of dispatch, and may set invokeResult to choose what the source gets back.
 */
#pragma once
// An event sink that records every event it receives, for control tests.
#include <functional>
#include <string>
#include <vector>

#include "control/SinkDispatch.h"
#include "platform/ComTypes.h"

namespace fixtures {

struct ReceivedEvent {
    DISPID id;
    bool hasArgument;
    LONG argument;
};

class RecordingSink : public SinkDispatch {
  public:
    // One entry per Invoke, in arrival order, including calls whose argument checks failed.
    std::vector<ReceivedEvent> events;
    // Runs inside Invoke after the event was recorded.
    std::function<void(const ReceivedEvent&)> onEvent;
    HRESULT invokeResult = S_OK;
    ULONG references = 1;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // Never frees the object, even at zero; references only lets a test check that AddRef and
    // Release calls balance against the 1 it starts with.
    ULONG Release() override { return --references; } // owned by the test
    HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT*,
                   EXCEPINFO*, UINT*) override {
        ReceivedEvent event{member, false, 0};
        EXPECT_TRUE(iid == IID_NULL);
        EXPECT_EQ(locale, LOCALE_USER_DEFAULT);
        EXPECT_EQ(flags, DISPATCH_METHOD);
        EXPECT_EQ(params->cNamedArgs, 0u);
        // Only a single argument is kept; with none, or with two or more, the event is stored with
        // hasArgument false and argument 0.
        if (params->cArgs == 1) {
            EXPECT_EQ(params->rgvarg[0].vt, VT_I4);
            event.hasArgument = true;
            event.argument = params->rgvarg[0].lVal;
        }
        events.push_back(event);
        if (onEvent)
            onEvent(event);
        return invokeResult;
    }

    std::vector<DISPID> Ids() const {
        std::vector<DISPID> ids;
        for (const auto& e : events)
            ids.push_back(e.id);
        return ids;
    }
    // Events of that id without an argument add a 0, so the number of values always equals the
    // number of events with that id.
    std::vector<LONG> Arguments(DISPID id) const {
        std::vector<LONG> values;
        for (const auto& e : events)
            if (e.id == id)
                values.push_back(e.argument);
        return values;
    }
};

} // namespace fixtures
