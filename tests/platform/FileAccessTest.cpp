#include "platform/FileAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/AudioFixtures.h"

namespace {

using fixtures::TempDir;

// Outputs that must be new are created only: whatever holds the name
// already, a link to nowhere included, is refused and left as it was, and
// nothing is made where a link points. Other opens are not concerned.
TEST(FileAccess, OutputsThatMustBeNewAreOnlyCreated) {
    TempDir dir;
    std::ofstream(dir.Path("old.wav")) << "keep me";
    std::error_code linked;
    std::filesystem::create_symlink(dir.Path("new.wav"), dir.Path("nowhere.wav"), linked);
    std::filesystem::create_symlink(dir.Path("old.wav"), dir.Path("to-old.wav"), linked);
    if (linked)
        GTEST_SKIP() << "no symbolic links here: " << linked.message();
    struct Restore {
        ~Restore() { platform::SetOutputsMustBeNew(false); }
    } restore;
    platform::SetOutputsMustBeNew(true);
    const struct {
        const char* name;
        bool exists;
    } cases[] = {
        {"fresh.wav", false}, {"old.wav", true}, {"nowhere.wav", true}, {"to-old.wav", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(platform::NameExists(dir.Path(c.name)), c.exists) << c.name;
        const int descriptor = platform::OpenOutputFile(dir.Path(c.name));
        EXPECT_EQ(descriptor >= 0, !c.exists) << c.name;
        if (descriptor >= 0)
            platform::CloseDescriptor(descriptor);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.Path("fresh.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("new.wav")));
    EXPECT_EQ(fixtures::ReadBytes(dir.Path("old.wav")), "keep me");
    const int reopened = platform::ReopenOutputFile(dir.Path("fresh.wav"));
    EXPECT_GE(reopened, 0);
    platform::CloseDescriptor(reopened);
    platform::SetOutputsMustBeNew(false);
    const int overwritten = platform::OpenOutputFile(dir.Path("old.wav"));
    EXPECT_GE(overwritten, 0);
    platform::CloseDescriptor(overwritten);
    EXPECT_EQ(fixtures::ReadBytes(dir.Path("old.wav")), "");
}

} // namespace
