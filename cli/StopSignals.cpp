#include "cli/StopSignals.h"

#include <atomic>
#include <csignal>

#include "cli/RemovalList.h"
#include "platform/Console.h"

namespace {

// The first stop signal, read by the pump loop, and how many have arrived.
// The handler does nothing else the first two times, since it may interrupt
// any call. Lock-free atomics: safe in the handler, and for any thread that
// reads them.
std::atomic<int> stopSignal = 0;
std::atomic<int> stopSignals = 0;
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

void OnStopSignal(int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
    // A second one while the output is being finished would cost the file,
    // so only a third gives up on it, at once.
    if (++stopSignals < 3)
        return;
    constexpr char kMessage[] = "drelvox: third stop signal, quitting at once; the output may be "
                                "incomplete\n";
    // The temporary files with a name go with the process too.
    RemoveListedNow();
    platform::QuitForStopRequest(signal, kMessage, sizeof kMessage - 1);
}

} // namespace

void IgnoreBrokenPipes() {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void CatchStopSignals() { platform::CatchStopRequests(OnStopSignal); }

int StopSignalReceived() { return stopSignal; }
