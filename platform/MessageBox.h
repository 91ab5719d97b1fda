#pragma once
// A message box for errors found while a job runs. The box hands caption and
// text to a handler the host may install; by default the system shows them:
// a real message box on Windows, stderr on Linux, which has no desktop to
// show one on.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/PlatformTypes.h"

namespace platform {

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr int IDOK = 1;

// Runs on the thread that shows the box, which waits for its result: a
// handler must return in bounded time.
using MessageBoxHandler =
    std::function<int(const std::string& caption, const std::string& text, uint32_t type)>;

// Replaces the handler for the whole process; an empty one restores the
// default.
void SetMessageBoxHandler(MessageBoxHandler handler);

// Caption and text on stderr, as "Caption: text" lines; returns IDOK. A
// console program's handler.
int MessageBoxToStderr(const std::string& caption, const std::string& text, uint32_t type);

// Shows text under caption; returns the button the handler reports.
int MessageBoxA(WindowHandle owner, const char* text, const char* caption, uint32_t type);

} // namespace platform
