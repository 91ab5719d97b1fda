#include <gtest/gtest.h>

#include "platform/MessageBox.h"

namespace {

// On Windows the default is the system's own box, which waits for a click:
// only the handler's part runs there.
TEST(MessageBox, DefaultGoesToStderrAndAHostHandlerReplacesIt) {
#ifndef _WIN32
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::MessageBoxA({}, "First.\r\nSecond.\r\n", "MMF Encoding Error",
                                    platform::MB_ICONERROR),
              platform::IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MMF Encoding Error: First.\nSecond.\n");
#endif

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
#ifndef _WIN32
    EXPECT_EQ(platform::MessageBoxA({}, "Back", "Default", platform::MB_OK), platform::IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Default: Back\n");
#else
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
#endif
}

// The console program's handler, the same text on every system.
TEST(MessageBox, StderrHandlerWritesCaptionAndTextLines) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::MessageBoxToStderr("MMF Encoding Error", "First.\r\nSecond.\r\n",
                                           platform::MB_ICONERROR),
              platform::IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MMF Encoding Error: First.\nSecond.\n");
}

} // namespace
