#pragma once
#include <functional>

#include "cli/RunJob.h"
#include "control/CVarnelle.h"
#include "control/FunctionEventSink.h"

// Follows one job of one control through its events: starts it, stops it at
// the first stop signal, and keeps its outcome. The result is the control's
// own, so that several controls driven from one thread never read each
// other's.
class JobWatch {
  public:
    JobWatch(CVarnelle& control, std::function<void(DISPID event, LONG argument)> event);
    ~JobWatch();
    JobWatch(const JobWatch&) = delete;
    JobWatch& operator=(const JobWatch&) = delete;

    // Starts the job with start(); false when it did not start.
    bool Start(const std::function<VARIANT_BOOL()>& start);
    // Passes a stop signal on to the job; true while the job runs. Call it
    // between pumps of this thread's messages.
    bool Running();
    const JobOutcome& Outcome() const { return outcome; }

  private:
    void TakeResult();

    CVarnelle& control;
    std::function<void(DISPID, LONG)> event;
    FunctionEventSink sink;
    uint32_t cookie = 0;
    JobOutcome outcome;
    bool finished = false;
};
