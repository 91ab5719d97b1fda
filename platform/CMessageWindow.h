#pragma once
#include "platform/Messaging.h"

namespace platform {

// A message window owned by the constructing thread, destroyed with the
// object. Destroy it on that thread (or after that thread has ended).
class CMessageWindow {
  public:
    explicit CMessageWindow(WindowProc proc) : handle(CreateMessageWindow(std::move(proc))) {}
    ~CMessageWindow() { DestroyWindow(handle); }
    CMessageWindow(const CMessageWindow&) = delete;
    CMessageWindow& operator=(const CMessageWindow&) = delete;

    WindowHandle Handle() const { return handle; }

  private:
    WindowHandle handle;
};

} // namespace platform
