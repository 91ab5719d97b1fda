// What the tests need of a Windows host under Wine.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "platform/MessageBox.h"

namespace {

// Nobody can click a message box away under Wine: every test starts with
// the boxes on stderr, as the command line has them.
class BoxesOnStderr : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        platform::SetMessageBoxHandler(platform::MessageBoxToStderr);
    }
};

const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new BoxesOnStderr);
    return true;
}();

} // namespace
#endif
