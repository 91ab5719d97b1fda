/*
 * Draws one terminal line in place with a carriage return and an erase-to-end escape. An unchanged
 * percentage is redrawn at most every 250 ms, so the elapsed time keeps moving without flooding
 * the terminal. Text does all the formatting and needs no terminal.
 */
#include "cli/ProgressBar.h"

#include <algorithm>

namespace {
// Short enough that the bar, the times and a batch's file name fit a line.
constexpr long kWidth = 24;
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

long long MsSince(std::chrono::steady_clock::time_point moment) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 moment)
        .count();
}
} // namespace

std::string ProgressBar::Clock(long long ms) {
    ms = std::max(ms, 0LL);
    char text[32];
    // 75250 ms gives "1:15.2"; tenths are truncated, not rounded.
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
    return text;
}

std::string ProgressBar::Text(long percent, long long elapsedMs, long long mediaMs) {
    percent = std::clamp(percent, 0L, 100L);
    char bar[kWidth + 1];
    // 45% fills 45·24/100 = 10 of the 24 cells.
    const long filled = percent * kWidth / 100;
    for (long i = 0; i < kWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    char text[kWidth + 16];
    std::snprintf(text, sizeof text, "[%s] %3ld%%", bar, percent);
    std::string line = std::string(text) + " " + Clock(elapsedMs) + " elapsed";
    if (percent > 0 && elapsedMs > 0) {
        char speed[32] = "";
        // Speed is audio converted per wall time: 60000 ms of audio at 45% after 9000 ms gives
        // 27000 / 9000 = 3.0x.
        if (mediaMs > 0)
            std::snprintf(speed, sizeof speed, " %.1fx",
                          static_cast<double>(mediaMs) * percent / 100 / elapsedMs);
        line += speed;
        // The elapsed time is scaled by the remaining share: 9000 ms at 45% leaves 9000·55/45 =
        // 11000 ms, shown as 0:11.0.
        line += " " + Clock(elapsedMs * (100 - percent) / percent) + " left";
    }
    return line;
}

void ProgressBar::Show(long percent) {
    percent = std::clamp(percent, 0L, 100L);
    // `shown` starts at -1, so the first call always draws.
    if (!enabled || (percent == shown && MsSince(drawnAt) < kRedrawEvery.count()))
        return;
    shown = percent;
    drawnAt = std::chrono::steady_clock::now();
    // Erase to the end of the line: the text can get shorter.
    std::fprintf(out, "\r%s\x1b[K", Text(percent, MsSince(began), mediaMs).c_str());
    std::fflush(out);
}

void ProgressBar::Done() {
    // `shown` stays -1 until something is drawn, so no blank line is printed otherwise.
    if (enabled && shown >= 0)
        std::fputc('\n', out);
}
