#pragma once
// A message box for errors found while a job runs. There is no desktop to
// show one on: the box hands caption and text to a handler the host may
// install; by default they go to stderr.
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

// Shows text under caption; returns the button the handler reports.
int MessageBoxA(WindowHandle owner, const char* text, const char* caption, uint32_t type);

} // namespace platform
