#pragma once
#include <cstdio>
#include <string>

// A one-line percentage bar redrawn in place on a terminal; draws nothing
// when disabled.
class ProgressBar {
  public:
    ProgressBar(std::FILE* out, bool enabled) : out(out), enabled(enabled) {}
    // Redraws when the whole percentage changed.
    void Show(long percent);
    // Ends the line if anything was drawn.
    void Done();
    // "[####....]  45%", what Show draws.
    static std::string Text(long percent);

  private:
    std::FILE* out;
    bool enabled;
    long shown = -1;
};
