#pragma once
// Messages between the control and a job's worker thread.
#include <cstdint>

#include "platform/PlatformTypes.h"

// Control -> worker, posted to the worker thread; applied between passes.
constexpr uint32_t TM_STOP = platform::WM_USER + 0x00;                // 0, 0
constexpr uint32_t TM_SET_VOLUME = platform::WM_USER + 0x01;          // 0, volume percent
constexpr uint32_t TM_SET_SELECTION_BEGIN = platform::WM_USER + 0x02; // 0, milliseconds
constexpr uint32_t TM_SET_SELECTION_END = platform::WM_USER + 0x03;   // 0, milliseconds
constexpr uint32_t TM_SET_PLAY_POSITION = platform::WM_USER + 0x06;   // 0, milliseconds

// Worker -> the control's message window, sent (the worker waits).
// WM_JOB_EVENT: wParam 1 = conversion progress (lParam percent 0..100),
//               wParam 0 = play position (lParam milliseconds).
constexpr uint32_t WM_JOB_EVENT = platform::WM_USER + 0x04;
constexpr platform::WPARAM kJobEventProgress = 1;
// WM_JOB_DONE: lParam kJobRan = the job ran (completed or stopped),
// kJobNeverRan = the chain failed to start. Sent after every block's
// Finish(). wParam is the result code the run failed with (a short write of
// the sink, a resampler the library refused), 0 when it did not: nothing
// else could tell the control, since no result code is set while a job runs.
constexpr uint32_t WM_JOB_DONE = platform::WM_USER + 0x05;
constexpr platform::LPARAM kJobNeverRan = 0;
constexpr platform::LPARAM kJobRan = 1;
// WM_JOB_NOTICE: lParam is a `const RunNotice*`, valid while the message is
// handled: the error box the run left, which the window shows on the host's
// thread. Sent just before WM_JOB_DONE, and only when there is one.
constexpr uint32_t WM_JOB_NOTICE = platform::WM_USER + 0x07;
// WM_JOB_FAILURE: lParam is a `const Status*`, valid while the message is
// handled: what failed in the run (the file and the system's reason), for
// the status WM_JOB_DONE's code then publishes. Sent just before
// WM_JOB_DONE, and only when the run's failure has a detail.
constexpr uint32_t WM_JOB_FAILURE = platform::WM_USER + 0x08;
// WM_QUERY_PLAY_POSITION: the window's result is the play position in ms
// (what GetPlayPosition answers). Our workers compute the position
// themselves; the window still answers whoever asks.
constexpr uint32_t WM_QUERY_PLAY_POSITION = platform::WM_USER + 0x64;

static_assert(TM_STOP == 0x400 && TM_SET_PLAY_POSITION == 0x406 && WM_JOB_EVENT == 0x404 &&
                  WM_JOB_DONE == 0x405 && WM_QUERY_PLAY_POSITION == 0x464,
              "message values are shared with hosts and must not move");
