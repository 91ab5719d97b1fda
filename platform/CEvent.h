#pragma once
#include <condition_variable>
#include <mutex>

#include "platform/PlatformTypes.h"

namespace platform {

// Auto-reset event: Set() lets exactly one wait through (now or later) and
// the event is unsignalled again once a wait has taken it.
class CEvent {
  public:
#ifdef _WIN32
    CEvent();
    ~CEvent();
#else
    CEvent() = default;
#endif
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    // True when the event was taken, false when timeoutMs ran out first.
    bool Wait(uint32_t timeoutMs = INFINITE);

  private:
#ifdef _WIN32
    void* handle; // the system's auto-reset event
#else
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
#endif
};

inline void SetEvent(CEvent& event) { event.Set(); }

inline uint32_t WaitForSingleObject(CEvent& event, uint32_t timeoutMs) {
    return event.Wait(timeoutMs) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

} // namespace platform
