#include "cli/ProgressBar.h"

#include <gtest/gtest.h>

namespace {

// Speed is the audio converted over the time taken; time left the elapsed
// time scaled by what remains. Neither is guessed before any progress.
TEST(ProgressBar, TextShowsElapsedSpeedAndTimeLeft) {
    const struct {
        long percent;
        long long elapsedMs, mediaMs;
        const char* text;
    } cases[] = {
        {0, 0, 60000, "[........................]   0% 0:00.0 elapsed"},
        {25, 1500, 60000, "[######..................]  25% 0:01.5 elapsed 10.0x 0:04.5 left"},
        {50, 61000, 30000, "[############............]  50% 1:01.0 elapsed 0.2x 1:01.0 left"},
        {100, 2000, 4000, "[########################] 100% 0:02.0 elapsed 2.0x 0:00.0 left"},
        {40, 1000, 0, "[#########...............]  40% 0:01.0 elapsed 0:01.5 left"},
        {150, 1000, 1000, "[########################] 100% 0:01.0 elapsed 1.0x 0:00.0 left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressBar::Text(c.percent, c.elapsedMs, c.mediaMs), c.text) << c.percent;
}

} // namespace
