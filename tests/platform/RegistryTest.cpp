/*
 * Tests the portable Registry, a tree of keys whose names ignore case and whose values are
 * strings. It saves to and loads from a text file and records each accepted edit in the order
 * made. It is also changed through EditRegistry, which loads a file, runs a callback on it and
 * writes the result back. The tests go from a round trip through the file, to the refusal of
 * damaged files, to deleting subtrees, to the ordered edit list, and end with where the default
 * file lives off Windows.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "support/AudioFixtures.h"

namespace {

using fixtures::ReadBytes;
using fixtures::TempDir;
using platform::Registry;

TEST(Registry, KeysAndValuesSurviveTheFileWithAnyText) {
    TempDir dir;
    Registry written;
    // The value holds the characters a quoted value must escape, so the saved text only loads back
    // equal if quote, backslash and newline are escaped and restored.
    ASSERT_TRUE(written.SetValue("A\\B", "", "quote \" backslash \\ newline \n end"));
    ASSERT_TRUE(written.SetValue("A\\B", "Named", "x"));
    ASSERT_TRUE(written.Create("A\\Empty"));
    // The sub folder does not exist yet, so Save must create it.
    const std::string path = dir.Path("sub/registry");
    ASSERT_TRUE(written.Save(path)) << "creates the folder";

    Registry read;
    ASSERT_TRUE(read.Load(path));
    EXPECT_EQ(read.Text(), written.Text());
    EXPECT_EQ(read.Value("a\\b", ""), "quote \" backslash \\ newline \n end")
        << "names ignore case";
    EXPECT_EQ(read.Value("A\\B", "NAMED"), "x");
    EXPECT_NE(read.Find("A\\Empty"), nullptr) << "a key without values is kept";
    EXPECT_EQ(read.Find("A\\Missing"), nullptr);
    // Exactly one entry in the folder, the registry file itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("sub")),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left beside it";
}

// A damaged file is refused, left alone, and the reason names the file, the
// first bad line and the way out; an empty one (what a crash or a full disk
// leaves of a new file) is an empty registry that edits fill.
TEST(Registry, AFileThatIsNotOursIsRefusedAndLeftAlone) {
    TempDir dir;
    const std::string path = dir.Path("registry");
    using namespace std::string_literals;
    const struct {
        std::string text;
        int badLine; // 0: read as an empty registry
    } cases[] = {
        {"", 0},
        {"not a registry\n", 1},
        {"drelvox registry 1\n@=\"orphan value\"\n", 2},
        {"drelvox registry 1\n[A]\n\n\"unterminated=\"x\"\n", 4},
        {"drelvox registry 1\n[A]\n@=\"x\"\n[B\n", 4},
        {"drelvox registry 1\n[A]\n@=\"x\"\0garbage\n"s, 3},
    };
    for (const auto& c : cases) {
        const std::string& text = c.text;
        SCOPED_TRACE(text);
        // Writes the case's bytes unchanged; the last case keeps its NUL and the bytes after it
        // because the s literal carries the full length.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        std::string why;
        // Only the empty file loads; every damaged one fails and fills why.
        EXPECT_EQ(Registry().Load(path, &why), c.badLine == 0);
        bool called = false;
        // On a damaged file EditRegistry must neither call the callback nor rewrite the file,
        // which the byte comparison below confirms.
        const bool edited = platform::EditRegistry(path, [&](Registry& r) {
            called = true;
            return r.SetValue("K", "", "v");
        });
        if (c.badLine == 0) {
            EXPECT_TRUE(edited);
            // An empty file is replaced by the header line, then the key in brackets with its
            // default value written as @.
            EXPECT_EQ(ReadBytes(path), "drelvox registry 1\n[K]\n@=\"v\"\n");
            continue;
        }
        EXPECT_EQ(why, path + " is damaged at line " + std::to_string(c.badLine) +
                           "; moving it away (the registry then starts empty) fixes this");
        EXPECT_FALSE(edited);
        EXPECT_FALSE(called);
        EXPECT_EQ(ReadBytes(path), text);
    }
    // Load of a path that does not exist succeeds, unlike a damaged file.
    EXPECT_TRUE(Registry().Load(dir.Path("absent"))) << "a missing file is an empty registry";
}

TEST(Registry, DeleteTreeRemovesTheKeyAndAllBelowIt) {
    Registry r;
    r.SetValue("CLSID\\{X}\\Sub", "", "v");
    r.SetValue("CLSID\\{Y}", "", "w");
    // A lower-case path still finds the key, and deleting it leaves the sibling {Y} in place.
    EXPECT_TRUE(r.DeleteTree("clsid\\{x}"));
    EXPECT_EQ(r.Find("CLSID\\{X}"), nullptr);
    EXPECT_EQ(r.Value("CLSID\\{Y}", ""), "w");
    // A second delete finds nothing and returns false.
    EXPECT_FALSE(r.DeleteTree("CLSID\\{X}"));
    EXPECT_FALSE(r.Create("A\\\\B")) << "an empty name on the path";
}

// What Windows applies to the system's registry, in the order made; a
// delete of a key this copy lacks still counts (the system's may have it).
TEST(Registry, EditsAreKeptInTheOrderMade) {
    Registry r;
    r.DeleteTree("CLSID\\{X}");
    r.SetValue("CLSID\\{X}", "", "class");
    r.Create("CLSID\\{X}\\Control");
    r.SetValue("CLSID\\{X}\\InprocServer32", "ThreadingModel", "Apartment");
    EXPECT_FALSE(r.Create("A\\\\B")) << "a refused edit is not kept";
    using E = Registry::Edit;
    // Each edit is kind, path, name and value; CreateKey and DeleteTree carry an empty name and
    // value, and paths keep the case they were given in.
    const std::vector<std::tuple<E::Kind, std::string, std::string, std::string>> expected = {
        {E::DeleteTree, "CLSID\\{X}", "", ""},
        {E::SetValue, "CLSID\\{X}", "", "class"},
        {E::CreateKey, "CLSID\\{X}\\Control", "", ""},
        {E::SetValue, "CLSID\\{X}\\InprocServer32", "ThreadingModel", "Apartment"},
    };
    std::vector<std::tuple<E::Kind, std::string, std::string, std::string>> edits;
    for (const E& e : r.Edits())
        edits.emplace_back(e.kind, e.path, e.name, e.value);
    EXPECT_EQ(edits, expected);
}

TEST(Registry, TheDefaultFileFollowsXdgDataHome) {
#ifdef _WIN32
    GTEST_SKIP() << "the per-user file's place on Linux";
#else
    // Keeps the variable's old value so the test can restore it, or unset it if it was absent,
    // after changing it.
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(Registry::DefaultPath(), "/data/home/drelvox/registry");
    // A relative value falls back to HOME/.local/share, so this check needs HOME to be set.
    setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(Registry::DefaultPath(),
              std::string(std::getenv("HOME")) + "/.local/share/drelvox/registry")
        << "a relative setting is ignored";
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
#endif
}

} // namespace
