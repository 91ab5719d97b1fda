#include "cli/BatchDisplay.h"

#include "cli/ProgressBar.h"
#include "platform/Console.h"

namespace {

// A line wider than the terminal would wrap, and moving up by one line per
// conversion would then no longer reach the first.
size_t TerminalWidth(std::FILE* out) {
    if (const size_t columns = platform::TerminalColumns(out); columns > 1)
        return columns - 1;
    return 79;
}

} // namespace

void BatchDisplay::Show(const std::vector<Line>& lines) {
    if (!enabled)
        return;
    const size_t width = TerminalWidth(out);
    std::vector<std::string> next;
    for (const Line& line : lines) {
        std::string text =
            ProgressBar::Text(line.percent, line.elapsedMs, line.mediaMs) + " " + line.name;
        if (text.size() > width)
            text.resize(width);
        next.push_back(std::move(text));
    }
    if (next == drawn)
        return;
    Clear();
    for (const std::string& text : next)
        std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
    drawn = std::move(next);
}

void BatchDisplay::Clear() {
    if (!enabled || drawn.empty())
        return;
    // Up to the first line drawn, then erase to the end of the screen.
    std::fprintf(out, "\x1b[%zuA\r\x1b[J", drawn.size());
    std::fflush(out);
    drawn.clear();
}
