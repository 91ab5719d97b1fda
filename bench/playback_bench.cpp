// Plays a long file on the null device through the control and moves the
// play position three times: to 4 s before the end, back to the start, to
// the middle, with a second of play after each. Prints, per move, the
// seconds until the new position was heard, then the peak resident memory
// of the whole process.
//   playback_bench in.wav|in.mp3
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "control/CVarnelle.h"
#include "control/CWorkerLock.h"
#include "engine/Result.h"
#include "platform/ComTypes.h"
#include "platform/Messaging.h"
#include "platform/WaveOut.h"

namespace {

using Clock = std::chrono::steady_clock;

// Pumps the host's messages until `done` or the time-out; false on time-out.
template <class Done> bool PumpUntil(Done&& done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        platform::WaitAndDispatch(5);
    }
    return true;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: playback_bench in.wav|in.mp3\n");
        return 2;
    }
    WaveOutUseNullDevice();
    CVarnelle control;
    control.SetInputFile(argv[1]);
    LONG duration = 0;
    control.get_Duration(&duration);
    if (duration < 10000 || !control.PlayStart()) {
        std::fprintf(stderr, "playback_bench: %s\n", GetLastResultText().c_str());
        return 1;
    }
    const LONG targets[] = {duration - 4000, 0, duration / 2};
    const char* names[] = {"near the end", "back to the start", "to the middle"};
    int status = 0;
    for (size_t i = 0; i < 3; ++i) {
        const LONG target = targets[i];
        const auto start = Clock::now();
        control.SetPlayPosition(target);
        // The device's count restarts when the worker applies the move; the
        // position is heard once a second has played from there.
        const bool moved =
            PumpUntil([&] { return control.GetPlayPosition() < target + 200; }, 600) &&
            PumpUntil([&] { return control.GetPlayPosition() >= target + 1000; }, 600);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count() - 1.0;
        if (!moved) {
            std::fprintf(stderr, "playback_bench: the move %s was never heard\n", names[i]);
            status = 1;
            break;
        }
        std::printf("seek %-18s %7.3f s\n", names[i], seconds);
    }
    control.PlayStop();
    PumpUntil([] { return CWorkerLock::Running() == 0; }, 60);
    std::printf("peak_rss_mb %.1f\n", static_cast<double>(PeakRssKb()) / 1024.0);
    return status;
}
