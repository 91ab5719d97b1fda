#pragma once
#include <cstdio>
#include <string>
#include <vector>

// The live part of a batch on a terminal: one progress line per running
// conversion, redrawn in place below whatever was printed before. Draws
// nothing when disabled.
class BatchDisplay {
  public:
    struct Line {
        std::string name;
        long percent;
        long long elapsedMs;
        long long mediaMs; // the audio the conversion converts
    };

    BatchDisplay(std::FILE* out, bool enabled) : out(out), enabled(enabled) {}
    // Redraws when the lines changed.
    void Show(const std::vector<Line>& lines);
    // Erases what was drawn, so that a summary can take its place.
    void Clear();

  private:
    std::FILE* out;
    bool enabled;
    std::vector<std::string> drawn;
};
