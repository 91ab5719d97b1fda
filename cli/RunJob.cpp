#include "cli/RunJob.h"

#include <csignal>

#include "cli/CliEventSink.h"
#include "platform/Messaging.h"

namespace {

// Set by the SIGINT handler, read by the pump loop: the handler does
// nothing else, since it may interrupt any call of this thread.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

} // namespace

void CatchInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the process at once, should the stop hang.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

JobOutcome RunJob(CVarnelle& control, const std::function<VARIANT_BOOL()>& start,
                  const std::function<void(DISPID event, LONG argument)>& event,
                  const std::function<void()>& idle) {
    JobOutcome outcome;
    CliEventSink sink([&](DISPID id, LONG argument) {
        if (id == DISPID_OnConvertEnd || id == DISPID_OnPlayEnd)
            outcome.ended = true;
        if (event)
            event(id, argument);
    });
    uint32_t cookie = 0;
    control.Advise(&sink, &cookie);
    outcome.started = start() != 0;
    if (outcome.started) {
        while (control.IsBusy()) {
            platform::WaitAndDispatch(50);
            if (interrupted && !outcome.stopped) {
                control.PlayStop();
                outcome.stopped = true;
            }
            if (idle)
                idle();
        }
    }
    control.Unadvise(cookie);
    outcome.stopped = outcome.stopped || interrupted;
    outcome.result = CVarnelle::LastResult();
    return outcome;
}
