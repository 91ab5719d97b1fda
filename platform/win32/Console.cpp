#include "platform/Console.h"

#include <io.h>

#include <atomic>

#include <windows.h>

namespace platform {

namespace {

std::atomic<StopHandler> stopHandler{nullptr};

// Runs on a thread the system starts for the event. Returning TRUE keeps
// the process alive: the job then stops and finishes its output. For a
// closed console, a log-off or a shut-down the system ends the process
// once the handler returns; the handler has had its say by then.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    const StopHandler handler = stopHandler.load();
    if (!handler)
        return FALSE;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        handler(kStopInterrupt);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        handler(kStopHangUp);
        return TRUE;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        handler(kStopTerminate);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

size_t TerminalColumns(std::FILE* stream) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info))
        return 0;
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

size_t UsableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<size_t>(__builtin_popcountll(process));
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

void CatchStopRequests(StopHandler handler) {
    stopHandler.store(handler);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void QuitForStopRequest(int stop, const char* note, size_t noteLength) {
    _write(_fileno(stderr), note, static_cast<unsigned>(noteLength));
    ExitProcess(static_cast<UINT>(128 + stop));
}

} // namespace platform
