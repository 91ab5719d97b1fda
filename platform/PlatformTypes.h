#pragma once
// Value types of our thread, event and message layer. The names follow the
// host-platform vocabulary the rest of the code is written in; the types are
// our own.
#include <cstdint>
#include <functional>

namespace platform {

using ThreadId = uint32_t; // 0 is never a thread
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// An opaque window id. Ids are never reused, so a stale handle simply names
// no window.
struct WindowHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(WindowHandle, WindowHandle) = default;
};

struct Message {
    WindowHandle window; // null for a thread message
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Handles a message sent to a window; runs on the window's thread.
using WindowProc = std::function<LRESULT(uint32_t message, WPARAM wParam, LPARAM lParam)>;

constexpr uint32_t WM_USER = 0x400; // first value free for application messages

constexpr uint32_t PM_NOREMOVE = 0;
constexpr uint32_t PM_REMOVE = 1;

constexpr uint32_t INFINITE = 0xFFFFFFFF; // a time-out in ms that never expires
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 0x102;

} // namespace platform
