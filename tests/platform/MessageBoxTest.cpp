#include <gtest/gtest.h>

#include "platform/MessageBox.h"

namespace {

TEST(MessageBox, DefaultGoesToStderrAndAHostHandlerReplacesIt) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::MessageBoxA({}, "First.\r\nSecond.\r\n", "MMF Encoding Error",
                                    platform::MB_ICONERROR),
              platform::IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MMF Encoding Error: First.\nSecond.\n");

    std::string seen;
    platform::SetMessageBoxHandler(
        [&seen](const std::string& caption, const std::string& text, uint32_t) {
            seen = caption + "|" + text;
            return 7;
        });
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::MessageBoxA({}, "Text", "Caption", platform::MB_OK), 7);
    EXPECT_EQ(seen, "Caption|Text");
    platform::SetMessageBoxHandler({});
    EXPECT_EQ(platform::MessageBoxA({}, "Back", "Default", platform::MB_OK), platform::IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Default: Back\n");
}

} // namespace
