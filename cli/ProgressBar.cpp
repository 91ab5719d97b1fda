#include "cli/ProgressBar.h"

#include <algorithm>

namespace {
constexpr long kWidth = 40;
}

std::string ProgressBar::Text(long percent) {
    percent = std::clamp(percent, 0L, 100L);
    const long filled = percent * kWidth / 100;
    char number[8];
    std::snprintf(number, sizeof number, "%3ld%%", percent);
    return "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(kWidth - filled), '.') + "] " + number;
}

void ProgressBar::Show(long percent) {
    percent = std::clamp(percent, 0L, 100L);
    if (!enabled || percent == shown)
        return;
    shown = percent;
    std::fprintf(out, "\r%s", Text(percent).c_str());
    std::fflush(out);
}

void ProgressBar::Done() {
    if (enabled && shown >= 0)
        std::fputc('\n', out);
}
