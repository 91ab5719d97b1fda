#pragma once
// A host for control tests: one control object with a recording sink
// connected, string helpers, and pumping on the test's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "control/CVarnelle.h"
#include "control/CWorkerLock.h"
#include "control/OwnedBstr.h"
#include "engine/Result.h"
#include "platform/Messaging.h"
#include "support/RecordingSink.h"

namespace fixtures {

// Pumps the calling thread's messages until no job worker runs in the
// process (workers of destroyed objects included); false after timeoutMs.
inline bool PumpUntilNoWorkers(uint32_t timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (CWorkerLock::Running() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::WaitAndDispatch(5);
    }
    return true;
}

struct ControlHost {
    RecordingSink sink; // declared first: outlives the object, which releases it
    std::unique_ptr<CVarnelle> control = std::make_unique<CVarnelle>();

    ControlHost() {
        uint32_t cookie = 0;
        control->Advise(&sink, &cookie);
    }

    CVarnelle* operator->() { return control.get(); }

    void SetInput(const std::string& path) { control->put_InputFile(OwnedBstr(path).get()); }
    void SetOutput(const std::string& path) { control->put_OutputFile(OwnedBstr(path).get()); }
    std::string LastError() {
        OwnedBstr text;
        control->get_LastErrorDesc(text.Receive());
        return text.Narrow();
    }

    size_t Count(DISPID id) const {
        return static_cast<size_t>(
            std::count_if(sink.events.begin(), sink.events.end(),
                          [&](const ReceivedEvent& e) { return e.id == id; }));
    }
    // The events other than positions and progress, in order.
    std::vector<DISPID> Milestones() const {
        std::vector<DISPID> ids;
        for (DISPID id : sink.Ids())
            if (id != DISPID_OnConvertProgress && id != DISPID_OnPlayPosition)
                ids.push_back(id);
        return ids;
    }
    bool PumpUntilCount(DISPID id, size_t count, uint32_t timeoutMs = 20000) {
        return platform::PumpUntil([&] { return Count(id) >= count; }, timeoutMs);
    }
};

} // namespace fixtures
