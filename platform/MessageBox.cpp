#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace platform {

// The box the system shows when no handler is installed.
int SystemMessageBox(const std::string& caption, const std::string& text, uint32_t type);

namespace {

struct Installed {
    std::mutex lock;
    MessageBoxHandler handler;
};

Installed& Handler() {
    static Installed installed;
    return installed;
}

} // namespace

// "Caption: text" on one or more lines, with the box's CR LF line ends as
// plain line feeds.
int MessageBoxToStderr(const std::string& caption, const std::string& text, uint32_t /*type*/) {
    std::string line = caption + ": ";
    for (char c : text)
        if (c != '\r')
            line += c;
    if (line.back() != '\n')
        line += '\n';
    std::fputs(line.c_str(), stderr);
    return IDOK;
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    Installed& installed = Handler();
    std::lock_guard<std::mutex> guard(installed.lock);
    installed.handler = std::move(handler);
}

int MessageBoxA(WindowHandle /*owner*/, const char* text, const char* caption, uint32_t type) {
    MessageBoxHandler handler;
    {
        Installed& installed = Handler();
        std::lock_guard<std::mutex> guard(installed.lock);
        handler = installed.handler;
    }
    // The copy runs outside the lock, so a handler may replace itself.
    const std::string captionText = caption ? caption : "";
    const std::string bodyText = text ? text : "";
    return handler ? handler(captionText, bodyText, type)
                   : SystemMessageBox(captionText, bodyText, type);
}

} // namespace platform
