#include <gtest/gtest.h>

#include "support/AudioFixtures.h"

namespace {


using fixtures::TempDir;

std::string Cli() { return fixtures::CliPath(); }

TEST(Cli, InfoPrintsTheDecodersView) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(22050, 2, 440, 1.5));
    std::string out;
    ASSERT_EQ(fixtures::Run(Cli() + " info '" + input + "' --json", &out), 0);
    EXPECT_EQ(out, "{\"duration_ms\": 1500, \"channels\": 2, \"sample_rate\": 22050, "
                   "\"bits_per_sample\": 16}\n");
}

TEST(Cli, FailuresExitOneWithTheResultText) {
    TempDir dir;
    std::string err;
    const struct {
        std::string args;
        std::string text;
    } cases[] = {
        {"info song.xyz", "Unable to determine decoder for input file.\n"},
        {"info /nonexistent/a.wav", "Cannot access input file.\n"},
        {"convert /nonexistent/a.wav " + dir.Path("o.wav"), "Cannot access input file.\n"},
    };
    for (const auto& c : cases) {
        err.clear();
        EXPECT_EQ(fixtures::Run(Cli() + " " + c.args + " 2>&1 >/dev/null", &err), 1) << c.args;
        EXPECT_EQ(err, c.text) << c.args;
    }
}

TEST(Cli, ConvertWritesTheRequestedWidth) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 0.5));
    const std::string output = dir.Path("out.wav");
    ASSERT_EQ(fixtures::Run(Cli() + " convert '" + input + "' '" + output + "' --bits 24 --quiet"), 0);
    EXPECT_EQ(fixtures::ReadWav(output).bits, 24);
    std::string err;
    EXPECT_EQ(fixtures::Run(Cli() + " convert '" + input + "' /dev/full 2>&1", &err), 1);
    EXPECT_EQ(err, "Write error.\n");
}

TEST(Cli, HelpIsAvailableEverywhere) {
    for (std::string command : {"--help", "info --help", "convert --help"}) {
        std::string out;
        EXPECT_EQ(fixtures::Run(Cli() + " " + command, &out), 0) << command;
        EXPECT_NE(out.find("usage: drelvox"), std::string::npos) << command;
    }
}

} // namespace
