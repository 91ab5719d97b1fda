#pragma once
#include <functional>
#include <string>

#include "cli/StopSignals.h"
#include "control/CVarnelle.h"

// How one job on one control ended, as its events and last result tell.
struct JobOutcome {
    bool started = false;
    bool stopped = false; // by a stop signal
    int stopSignal = 0;   // the first one, when stopped
    bool ended = false;   // the end event arrived
    ResultCode result = ResultCode::Success;
    std::string resultText; // the result's text
    std::string detail;     // what failed, when the control knows (Status)
    int systemError = 0;    // the system's error number, when it refused
};

// Starts a job with start() and pumps this thread's messages until the
// control is idle again, calling idle() between waits and event(id, value)
// for every event of the control.
JobOutcome RunJob(CVarnelle& control, const std::function<VARIANT_BOOL()>& start,
                  const std::function<void(DISPID event, LONG argument)>& event,
                  const std::function<void()>& idle = {});
