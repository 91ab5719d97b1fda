#include "cli/ProgressBar.h"

#include <algorithm>

namespace {
constexpr int kWidth = 40;
}

void ProgressBar::Show(long percent) {
    percent = std::clamp(percent, 0L, 100L);
    if (!enabled || percent == shown)
        return;
    shown = percent;
    char bar[kWidth + 1];
    const int filled = static_cast<int>(percent * kWidth / 100);
    for (int i = 0; i < kWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(out, "\r[%s] %3ld%%", bar, percent);
    std::fflush(out);
}

void ProgressBar::Done() {
    if (enabled && shown >= 0)
        std::fputc('\n', out);
}
