#pragma once
// What a command-line program asks of its console: whether a stream is a
// terminal and how wide, the processors it may use, and the user's requests
// to stop (Ctrl-C, SIGTERM and SIGHUP on Linux; Ctrl-C, Ctrl-Break, closing
// the console and logging off or shutting down on Windows).
#include <cstddef>
#include <cstdio>

namespace platform {

bool IsTerminal(std::FILE* stream);
// Columns of the terminal behind the stream; 0 when unknown.
size_t TerminalColumns(std::FILE* stream);
// Processors this process may run on (at least 1).
size_t UsableProcessors();

// Stop requests are reported as the signal numbers of Linux: 2 for an
// interrupt (Ctrl-C, Ctrl-Break), 15 for a termination, 1 for a hang-up
// (the console closed). The handler may run on any thread, or inside a
// signal handler: it must only touch lock-free atomics.
constexpr int kStopInterrupt = 2;
constexpr int kStopTerminate = 15;
constexpr int kStopHangUp = 1;
using StopHandler = void (*)(int stop);
void CatchStopRequests(StopHandler handler);

// Ends the process as the stop request itself would have without a handler
// (on Linux by the signal, as soon as the stop handler returns); the note
// goes to stderr first. Safe in a signal handler.
void QuitForStopRequest(int stop, const char* note, size_t noteLength);

} // namespace platform
