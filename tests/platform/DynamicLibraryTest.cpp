#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/DynamicLibrary.h"
#include "support/AudioFixtures.h"

namespace {

TEST(DynamicLibrary, ModuleDirectoryIsTheFolderOfTheControlsLibrary) {
    const std::string& directory = platform::ModuleDirectory();
    ASSERT_FALSE(directory.empty());
#ifdef _WIN32
    // The tests link the layers into their own program: the module is it.
    EXPECT_EQ(directory.back(), '\\');
    EXPECT_TRUE(std::filesystem::exists(directory + "drelvox_tests.exe")) << directory;
#else
    EXPECT_EQ(directory.front(), '/');
    EXPECT_EQ(directory.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(directory + "libdrelvox.so")) << directory;
#endif
}

// An installed library keeps what it loads in its own folder `drelvox/`; a
// build folder (which holds the command `drelvox`, a file) keeps it beside.
TEST(DynamicLibrary, RuntimeLibrariesLiveInThePrivateFolderWhenThereIsOne) {
    fixtures::TempDir dir;
    const std::string module = dir.Path(""); // with its trailing separator
    EXPECT_EQ(platform::RuntimeLibraryDirectory(module), module);
    std::ofstream(module + "drelvox") << "the command";
    EXPECT_EQ(platform::RuntimeLibraryDirectory(module), module);
    std::filesystem::remove(module + "drelvox");
    std::filesystem::create_directory(module + "drelvox");
    EXPECT_EQ(platform::RuntimeLibraryDirectory(module), module + "drelvox/");
    EXPECT_EQ(platform::RuntimeLibraryDirectory(), platform::ModuleDirectory());
}

TEST(DynamicLibrary, LoadsLibrariesAndFindsOnlyTheirExports) {
    fixtures::TempDir dir;
    std::ofstream(dir.Path("text.dll")) << "not a library";
    EXPECT_EQ(platform::LoadLibraryA(dir.Path("missing.dll").c_str()), nullptr);
    EXPECT_EQ(platform::LoadLibraryA(dir.Path("text.dll").c_str()), nullptr);

    platform::LibraryHandle library(
        platform::LoadLibraryA((platform::ModuleDirectory() + "wscma5.dll").c_str()));
    ASSERT_TRUE(library);
    EXPECT_NE(platform::GetProcAddress(library.get(), "WscCnv"), nullptr);
    EXPECT_EQ(platform::GetProcAddress(library.get(), "NoSuchCall"), nullptr);
    EXPECT_EQ(platform::GetProcAddress(nullptr, "WscCnv"), nullptr);
    EXPECT_FALSE(platform::FreeLibrary(nullptr));
}

// Found once, a library is kept: the same handle, even once its file is gone.
// One not found is looked for again, so a copy put in place later is found.
TEST(DynamicLibrary, AKeptLibraryIsLoadedOnceAndAMissingOneIsLookedForAgain) {
    fixtures::TempDir dir;
    const std::string path = dir.Path("wscma5.dll");
    EXPECT_EQ(platform::LoadKeptLibrary(path), nullptr);
    std::filesystem::copy_file(platform::ModuleDirectory() + "wscma5.dll", path);
    const platform::HMODULE kept = platform::LoadKeptLibrary(path);
    ASSERT_NE(kept, nullptr);
    std::error_code ignored; // Windows does not remove a loaded library
    std::filesystem::remove(path, ignored);
    EXPECT_EQ(platform::LoadKeptLibrary(path), kept);
    EXPECT_NE(platform::GetProcAddress(kept, "WscCnv"), nullptr);
}

} // namespace
