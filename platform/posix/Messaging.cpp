/*
 * Forwards each messaging call to the single process-wide router, which keeps the thread queues
 * and the window table. Arguments and results pass through unchanged.
 */
#include "platform/Messaging.h"

#include "platform/posix/CMessageRouter.h"

namespace platform {

bool PostThreadMessage(ThreadId thread, uint32_t message, WPARAM wParam, LPARAM lParam) {
    return CMessageRouter::Instance().PostThreadMessage(thread, message, wParam, lParam);
}

// Posts to a thread fail until that thread first peeks, pumps or makes a window.
bool PeekMessage(Message* message, uint32_t removeFlag) {
    return CMessageRouter::Instance().PeekMessage(message, removeFlag);
}

// Blocks until the owning thread handles the message, serving sends to the caller's own windows
// meanwhile; an unknown window answers 0.
LRESULT SendMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    return CMessageRouter::Instance().SendMessage(window, message, wParam, lParam);
}

WindowHandle CreateMessageWindow(WindowProc proc) {
    return CMessageRouter::Instance().CreateMessageWindow(std::move(proc));
}

bool DestroyWindow(WindowHandle window) { return CMessageRouter::Instance().DestroyWindow(window); }

bool IsWindow(WindowHandle window) { return CMessageRouter::Instance().IsWindow(window); }

bool WaitAndDispatch(uint32_t timeoutMs) {
    return CMessageRouter::Instance().WaitAndDispatch(timeoutMs);
}

bool PumpUntil(const std::function<bool()>& condition, uint32_t timeoutMs) {
    return CMessageRouter::Instance().PumpUntil(condition, timeoutMs);
}

} // namespace platform
