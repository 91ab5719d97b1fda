/*
 * Checks the result texts: the exact wording of chosen codes, a real text for every code, and the
 * one shared last-result text that SetResult replaces from any thread and that a reader sees whole
 * while another thread keeps writing.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/Result.h"

TEST(Result, TextsKeepTheirWording) {
    EXPECT_STREQ(ResultMessage(0), "Operation completed successfully.");
    EXPECT_STREQ(ResultMessage(4),
                 "Cannot change paramters while another conversion is in progress.");
    EXPECT_STREQ(ResultMessage(23), "Unable to initialize wave-out system:\n");
    EXPECT_STREQ(ResultMessage(24), "Invalid number of channels for input file.\n"
                                    "The control supports mono and stereo files only.");
    EXPECT_STREQ(ResultMessage(29), "Unable to initialize AMR system.");
    // Every code from zero up to kResultCodeCount must have a text longer than five characters, so
    // no code is left with an empty or placeholder message.
    for (int code = 0; code < kResultCodeCount; ++code)
        EXPECT_GT(std::string(ResultMessage(code)).size(), 5u) << code;
}

TEST(Result, SetResultReplacesTheSharedText) {
    SetResult(ResultCode::WriteError);
    EXPECT_EQ(GetLastResultText(), "Write error.");
    // The text set on another thread is the one read here after join, so the last result is shared
    // by the process rather than kept per thread.
    std::thread other([] { SetResult(ResultCode::NoDecoder); });
    other.join();
    EXPECT_EQ(GetLastResultText(), "Unable to determine decoder for input file.");
    SetResult(ResultCode::Success);
    EXPECT_EQ(GetLastResultText(), "Operation completed successfully.");
}

TEST(Result, ConcurrentWritersAndReadersSeeWholeTexts) {
    std::thread writer([] {
        for (int i = 0; i < 20000; ++i)
            SetResult(i % 2 ? ResultCode::InputChannels : ResultCode::Success);
    });
    for (int i = 0; i < 20000; ++i) {
        std::string text = GetLastResultText();
        // Each read must equal one of the two whole texts; a text torn between them would fail
        // here.
        ASSERT_TRUE(text == ResultMessage(ResultCode::InputChannels) ||
                    text == ResultMessage(ResultCode::Success))
            << text;
    }
    writer.join();
}
