#include "cli/RunJob.h"

#include <unistd.h>

#include <csignal>

#include "cli/CliEventSink.h"
#include "platform/Messaging.h"

namespace {

// The first stop signal, read by the pump loop, and how many have arrived.
// The handler does nothing else the first two times, since it may interrupt
// any call of this thread.
volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t stopSignals = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnStopSignal(int signal) {
    if (stopSignal == 0)
        stopSignal = signal;
    // A second one while the output is being finished would cost the file,
    // so only a third gives up on it, at once.
    stopSignals = stopSignals + 1;
    if (stopSignals < 3)
        return;
    constexpr char kMessage[] = "drelvox: third stop signal, quitting at once; the output may be "
                                "incomplete\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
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
            if (stopSignal && !outcome.stopped) {
                control.PlayStop();
                outcome.stopped = true;
            }
            if (idle)
                idle();
        }
    }
    control.Unadvise(cookie);
    outcome.stopped = outcome.stopped || stopSignal;
    outcome.stopSignal = stopSignal;
    outcome.result = CVarnelle::LastResult();
    return outcome;
}
