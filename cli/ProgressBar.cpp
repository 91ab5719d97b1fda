#include "cli/ProgressBar.h"

#include <algorithm>

namespace {
constexpr long kWidth = 40;
}

std::string ProgressBar::Text(long percent) {
    percent = std::clamp(percent, 0L, 100L);
    char bar[kWidth + 1];
    const long filled = percent * kWidth / 100;
    for (long i = 0; i < kWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    char text[kWidth + 16];
    std::snprintf(text, sizeof text, "[%s] %3ld%%", bar, percent);
    return text;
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
