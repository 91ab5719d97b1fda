#pragma once
// Thread messages and message windows.
//
// Every thread has a queue from its first PeekMessage (or pump, or window);
// posting to a thread before that fails, so a starter that must not lose a
// message waits until the new thread has peeked once. Windows belong to the
// thread that created them; their handler runs on that thread only, when it
// peeks or pumps, or while it waits in a SendMessage of its own.
#include <functional>

#include "platform/PlatformTypes.h"

namespace platform {

// Appends to the thread's queue; false when the thread has no queue (it never
// peeked, or it has ended).
bool PostThreadMessage(ThreadId thread, uint32_t message, WPARAM wParam, LPARAM lParam);

// The oldest message posted to the calling thread, taken out with PM_REMOVE
// and left in place with PM_NOREMOVE; false when there is none. Gives the
// thread its queue, and first handles messages sent to its windows.
bool PeekMessage(Message* message, uint32_t removeFlag);

// Runs the window's handler on the window's thread and returns its result.
// From another thread it blocks until that thread has handled the message,
// serving sends to the caller's own windows meanwhile. 0 when the window does
// not exist or is destroyed (or its thread ends) before handling it.
LRESULT SendMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);

// A window that only receives messages, owned by the calling thread.
WindowHandle CreateMessageWindow(WindowProc proc);
// False when the window did not exist. Sends waiting for it return 0.
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);

// Waits up to timeoutMs for a message sent to the calling thread's windows
// and handles it and any others waiting; false when none came in time.
bool WaitAndDispatch(uint32_t timeoutMs = INFINITE);

// Handles sent messages until condition() holds (checked before waiting and
// after each message) or timeoutMs has passed; returns condition().
bool PumpUntil(const std::function<bool()>& condition, uint32_t timeoutMs = INFINITE);

} // namespace platform
