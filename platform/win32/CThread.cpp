#include "platform/CThread.h"

#include <process.h>
#include <windows.h>

namespace platform {

ThreadId GetCurrentThreadId() { return ::GetCurrentThreadId(); }

namespace {

unsigned __stdcall RunBody(void* body) {
    std::unique_ptr<CThread::Runnable> owned(static_cast<CThread::Runnable*>(body));
    owned->Run();
    return 0;
}

} // namespace

void CThread::Start(std::unique_ptr<Runnable> body) {
    // _beginthreadex rather than CreateThread: the C runtime sets the thread
    // up for itself. The system's id is known as soon as it returns.
    unsigned systemId = 0;
    Runnable* raw = body.release();
    const uintptr_t started = _beginthreadex(nullptr, 0, RunBody, raw, 0, &systemId);
    if (started == 0) {
        delete raw;
        throw std::system_error(errno, std::generic_category(), "thread creation failed");
    }
    handle = reinterpret_cast<void*>(started);
    id = systemId;
}

CThread::~CThread() { Join(); }

void CThread::Join() {
    if (!handle)
        return;
    ::WaitForSingleObject(handle, INFINITE);
    ::CloseHandle(handle);
    handle = nullptr;
}

void CThread::Detach() {
    if (!handle)
        return;
    ::CloseHandle(handle);
    handle = nullptr;
}

} // namespace platform
