#pragma once

// How the command meets signals. SIGINT, SIGTERM and SIGHUP stop the job and
// let it finish its output: a second signal changes nothing, a third ends
// the process at once and says so. A reader that went away (SIGPIPE) is a
// write error to report, not a reason to die mid-message.

// Ignores SIGPIPE; done once, at the start of the process.
void IgnoreBrokenPipes();

// From here on, stop signals are caught as above.
void CatchStopSignals();

// The first stop signal caught since CatchStopSignals, or 0.
int StopSignalReceived();

// The status a shell reports for a process ended by the signal: 130 for
// SIGINT, 143 for SIGTERM, 129 for SIGHUP.
inline int ExitStatusForSignal(int signal) { return 128 + signal; }
