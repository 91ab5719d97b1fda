/*
 * Wraps a Win32 auto-reset event that starts unset; the constructor throws when it cannot be made.
 * Set releases one waiter, and Wait answers true only when the event is signalled before the
 * timeout.
 */
#include "platform/CEvent.h"

#include <system_error>

#include <windows.h>

namespace platform {

CEvent::CEvent() : handle(::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    if (!handle)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateEvent failed");
}

CEvent::~CEvent() { ::CloseHandle(handle); }

void CEvent::Set() { ::SetEvent(handle); }

bool CEvent::Wait(uint32_t timeoutMs) {
    return ::WaitForSingleObject(handle, timeoutMs) == WAIT_OBJECT_0;
}

} // namespace platform
