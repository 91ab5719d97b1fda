/*
 * An auto-reset event. Set marks it signalled and wakes one waiter, and a successful Wait clears
 * the flag, so Sets made before any Wait collapse into one.
 */
#include "platform/CEvent.h"

#include <chrono>

namespace platform {

void CEvent::Set() {
    {
        std::lock_guard<std::mutex> guard(lock);
        signalled = true;
    }
    changed.notify_one();
}

bool CEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(lock);
    auto isSignalled = [this] { return signalled; };
    if (timeoutMs == INFINITE)
        changed.wait(guard, isSignalled);
    else if (!changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), isSignalled))
        return false;
    // A timed-out Wait returns before this line and leaves the flag untouched.
    signalled = false;
    return true;
}

} // namespace platform
