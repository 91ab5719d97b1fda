/*
 * Starts the job through a JobWatch that receives the control's events, pumps messages while it
 * runs, then takes the outcome from the watch; a stop signal caught by then marks that outcome
 * stopped.
 */
#include "cli/RunJob.h"

#include "cli/JobWatch.h"
#include "cli/StopSignals.h"
#include "platform/Console.h"
#include "platform/Messaging.h"

JobOutcome RunJob(CVarnelle& control, const std::function<VARIANT_BOOL()>& start,
                  const std::function<void(DISPID event, LONG argument)>& event,
                  const std::function<void()>& idle) {
    JobWatch watch(control, event);
    if (watch.Start(start)) {
        // The body runs once before Running() is first asked, so events queued by the start are
        // dispatched.
        do {
            platform::WaitAndDispatch(50);
            if (idle)
                idle();
        } while (watch.Running());
    }
    JobOutcome outcome = watch.Outcome();
    // A signal that came as the job ended still decides the exit status.
    if (!outcome.stopped && StopSignalReceived()) {
        outcome.stopped = true;
        outcome.stopSignal = StopSignalReceived();
    }
    return outcome;
}
