#pragma once
#include <chrono>
#include <cstdio>
#include <string>

// A one-line progress display redrawn in place on a terminal: percentage,
// elapsed time, speed against real time and time left. Draws nothing when
// disabled.
class ProgressBar {
  public:
    // mediaMs: the length of audio the job converts, for the speed.
    ProgressBar(std::FILE* out, bool enabled, long long mediaMs = 0)
        : out(out), enabled(enabled), mediaMs(mediaMs) {}
    // Redraws when the percentage changed, or the clock moved on a while.
    void Show(long percent);
    // Ends the line if anything was drawn.
    void Done();
    // "[####....]  45% 0:01.2 elapsed 3.1x 0:01.5 left", what Show draws;
    // speed and time left once there is progress to estimate them from.
    static std::string Text(long percent, long long elapsedMs, long long mediaMs);
    // "m:ss.s".
    static std::string Clock(long long ms);

  private:
    using Moment = std::chrono::steady_clock::time_point;
    std::FILE* out;
    bool enabled;
    long long mediaMs;
    Moment began = std::chrono::steady_clock::now();
    Moment drawnAt{};
    long shown = -1;
};
