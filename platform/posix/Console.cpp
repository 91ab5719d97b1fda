/*
 * POSIX forms of the console helpers: terminal checks and width, the processors this process may
 * use, and stop signals. One handler takes SIGINT, SIGTERM and SIGHUP. QuitForStopRequest writes
 * its note and then raises the signal again under its default action.
 */
#include "platform/Console.h"

#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace platform {

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

size_t TerminalColumns(std::FILE* stream) {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    // 0 when the stream is not a terminal or its size cannot be read.
    return 0;
}

size_t UsableProcessors() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<size_t>(CPU_COUNT(&cores));
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<size_t>(online) : 1;
}

void CatchStopRequests(StopHandler handler) {
    // The handler receives the signal number itself, so it must equal the stop code.
    static_assert(SIGINT == kStopInterrupt && SIGTERM == kStopTerminate && SIGHUP == kStopHangUp);
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Blocking all three during the handler keeps one stop signal from interrupting another.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void QuitForStopRequest(int stop, const char* note, size_t noteLength) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, note, noteLength);
    // Blocked while its handler runs, the signal ends the process with the
    // default action once the handler returns.
    std::signal(stop, SIG_DFL);
    std::raise(stop);
}

} // namespace platform
