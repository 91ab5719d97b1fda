#include "platform/Messaging.h"

#include <chrono>
#include <memory>
#include <mutex>

#include <windows.h>

// Our names above stand for the system's; from here on the system's calls
// are named with their A suffix.
#undef PostThreadMessage
#undef PeekMessage
#undef SendMessage

namespace platform {

namespace {

constexpr char kClassName[] = "DrelvoxMessageWindow";

// Messages that reached one of the calling thread's windows, so a pump can
// tell whether it handled anything.
thread_local uint64_t handledHere = 0;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, ::WPARAM wParam, ::LPARAM lParam) {
    ++handledHere;
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* proc = reinterpret_cast<WindowProc*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        delete proc;
    }
    // The handler sees the application's messages; the system's own (creation,
    // sizing, activation) take their default course.
    if (!proc || message < WM_USER)
        return ::DefWindowProcA(window, message, wParam, lParam);
    try {
        return (*proc)(message, wParam, lParam);
    } catch (...) {
        // An exception must not unwind through the system's frames; the
        // sender gets 0 as from a window that is gone.
        return 0;
    }
}

ATOM RegisterWindowClass() {
    static ATOM atom = [] {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClassName;
        // The class is registered for the process; its procedure lives in
        // this module, whichever module's instance names it.
        HMODULE self = nullptr;
        if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(&WindowProcedure), &self))
            windowClass.hInstance = self;
        return ::RegisterClassExA(&windowClass);
    }();
    return atom;
}

HWND ToHwnd(WindowHandle window) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(window.id));
}

// Handles every message sent to the calling thread's windows that waits now;
// true when any reached one of our windows.
bool DispatchWaitingSends() {
    const uint64_t before = handledHere;
    MSG ignored;
    // With PM_QS_SENDMESSAGE the peek handles the waiting sends and takes
    // nothing from the posted queue.
    ::PeekMessageA(&ignored, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    return handledHere != before;
}

uint32_t RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // Rounded up so that a wait never ends before the deadline.
    return left <= 0 ? 0 : static_cast<uint32_t>(left) + 1;
}

} // namespace

bool PostThreadMessage(ThreadId thread, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // 0 is never a thread, whatever the system makes of it.
    return thread != 0 && ::PostThreadMessageA(thread, message, wParam, lParam) != FALSE;
}

bool PeekMessage(Message* message, uint32_t removeFlag) {
    MSG taken{};
    // HWND -1: the thread's own messages only, never those posted to a
    // window. The system first handles the sends waiting for our windows.
    if (!::PeekMessageA(&taken, reinterpret_cast<HWND>(-1), 0, 0,
                        (removeFlag & PM_REMOVE) ? PM_REMOVE : PM_NOREMOVE))
        return false;
    if (message)
        *message = Message{WindowHandle{}, taken.message, taken.wParam, taken.lParam};
    return true;
}

LRESULT SendMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (!window)
        return 0;
    return ::SendMessageA(ToHwnd(window), message, wParam, lParam);
}

WindowHandle CreateMessageWindow(WindowProc proc) {
    if (!RegisterWindowClass())
        return {};
    auto owned = std::make_unique<WindowProc>(std::move(proc));
    // A hidden top-level window, never shown: it gets the sends of the
    // workers and the system's broadcasts like any window of the thread.
    HWND window = ::CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    nullptr, owned.get());
    if (!window)
        return {};   // WM_NCDESTROY has run and released nothing: we still own it
    owned.release(); // the window's WM_NCDESTROY deletes it
    return WindowHandle{reinterpret_cast<uintptr_t>(window)};
}

bool DestroyWindow(WindowHandle window) {
    if (!window || !::DestroyWindow(ToHwnd(window)))
        return false;
    // Sends still waiting for it get their 0 now rather than at the
    // thread's next pump.
    DispatchWaitingSends();
    return true;
}

bool IsWindow(WindowHandle window) { return window && ::IsWindow(ToHwnd(window)) != FALSE; }

bool WaitAndDispatch(uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (DispatchWaitingSends())
            return true;
        const uint32_t wait = timeoutMs == INFINITE ? INFINITE : RemainingMs(deadline);
        if (wait == 0)
            return false;
        ::MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_SENDMESSAGE, 0);
    }
}

bool PumpUntil(const std::function<bool()>& condition, uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        const uint32_t wait = timeoutMs == INFINITE ? INFINITE : RemainingMs(deadline);
        if (wait == 0 || !WaitAndDispatch(wait))
            return condition();
    }
    return true;
}

} // namespace platform
