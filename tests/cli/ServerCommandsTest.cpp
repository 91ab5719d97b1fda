/*
 * Runs the built command-line tool as a child process through fixtures::Run and checks what it
 * leaves behind: entries in a per-user registry file, icon files in several image formats, and the
 * type library printed as IDL. The registry tests point XDG_DATA_HOME at a temporary directory, so
 * the tool reads and writes its registry under that directory and not under the real user's data.
 * Outputs are compared exactly: registry text, error messages and icon bytes must match, and
 * decoded pixels are checked against the in-process icon.
 */
#include "cli/ServerCommands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "control/VarnelleIcon.h"
#include "platform/Registry.h"
#include "support/AudioFixtures.h"

namespace {

using fixtures::TempDir;

TEST(ServerCommands, RegisterWritesTheCommandsLibraryIntoTheUsersRegistry) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    // The variable is set as a shell prefix to the command; the single quotes keep a path with
    // spaces in one word, and the trailing space separates it from the tool's path.
    const std::string env = "XDG_DATA_HOME='" + dir.Path("data") + "' ";
    ASSERT_EQ(fixtures::Run(env + fixtures::CliPath() + " register >/dev/null"), 0);
    platform::Registry registry;
    ASSERT_TRUE(registry.Load(dir.Path("data/drelvox/registry")));
    // The ProgID key's unnamed value gives the class id, which the next lookup follows to the
    // class's InprocServer32 entry.
    const auto clsid = registry.Value("Drelvox.Varnelle\\CLSID", "");
    ASSERT_TRUE(clsid);
    const auto server = registry.Value("CLSID\\" + *clsid + "\\InprocServer32", "");
    ASSERT_TRUE(server);
    // equivalent compares the files on disk, not the text, so the registered path may be spelled
    // differently as long as it names the library beside the tool.
    EXPECT_TRUE(std::filesystem::equivalent(
        *server, std::filesystem::path(fixtures::CliPath()).parent_path() / "libdrelvox.so"));

    ASSERT_EQ(fixtures::Run(env + fixtures::CliPath() + " unregister >/dev/null"), 0);
    ASSERT_TRUE(registry.Load(dir.Path("data/drelvox/registry")));
    // After unregister only the header and an empty CLSID section remain, so the entries are
    // removed but the section stays.
    EXPECT_EQ(registry.Text(), "drelvox registry 1\n[CLSID]\n");
}

// An empty registry file takes a registration; a damaged one is refused
// either way with the file, its line and the way out, and is left alone.
TEST(ServerCommands, AnEmptyOrDamagedRegistryFileIsToldApart) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string env = "XDG_DATA_HOME='" + dir.Path("data") + "' ";
    const std::string path = dir.Path("data/drelvox/registry");
    std::filesystem::create_directories(dir.Path("data/drelvox"));
    for (const char* command : {" register", " unregister"}) {
        SCOPED_TRACE(command);
        // The unnamed stream truncates the file and closes at once, leaving it empty, which both
        // commands must accept.
        std::ofstream(path, std::ios::binary | std::ios::trunc);
        EXPECT_EQ(fixtures::Run(env + fixtures::CliPath() + command + " >/dev/null"), 0);

        const std::string damaged = "drelvox registry 1\n[A]\nnot a value\n";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
        std::string err;
        // "2>&1 >/dev/null" sends stderr into the captured stream before stdout is discarded, so
        // err holds only the message and the exit code must be 1.
        EXPECT_EQ(fixtures::Run(env + fixtures::CliPath() + command + " 2>&1 >/dev/null", &err), 1);
        EXPECT_EQ(err, "drelvox: " + path +
                           " is damaged at line 3; moving it away (the registry then starts "
                           "empty) fixes this\n");
        // The refused command must leave the damaged file byte for byte as it was.
        EXPECT_EQ(fixtures::ReadBytes(path), damaged);
    }
}

TEST(ServerCommands, IconWritesTheFaceAsPngWithAlphaOrPpmOverWhite) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    // The output format is chosen by the file name's extension.
    for (const char* name : {"face.png", "face.ppm", "face.ico", "face.bmp"})
        ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " icon " + dir.Path(name)), 0) << name;
    // The Windows module's icons and toolbox bitmap are these files.
    EXPECT_EQ(fixtures::ReadBytes(dir.Path("face.ico")),
              fixtures::ReadBytes(fixtures::SourceDir() + "/control/Varnelle.ico"));
    EXPECT_EQ(fixtures::ReadBytes(dir.Path("face.bmp")),
              fixtures::ReadBytes(fixtures::SourceDir() + "/control/Varnelle.bmp"));
    // An extension the tool does not write, here .gif, makes it exit with 1.
    EXPECT_EQ(fixtures::Run(fixtures::CliPath() + " icon " + dir.Path("face.gif") + " 2>/dev/null"),
              1);
    // Only the pixel comparison below needs ffmpeg, to decode each written file to raw RGBA.
    REQUIRE_TOOLS("ffmpeg");
    const IconImage& icon = VarnelleIcon();
    for (const char* name : {"face.png", "face.ppm", "face.ico", "face.bmp"}) {
        std::string rgba;
        ASSERT_EQ(
            fixtures::Run("ffmpeg -v error -i " + dir.Path(name) + " -f rawvideo -pix_fmt rgba -",
                          &rgba),
            0);
        // 32 × 32 pixels of 4 bytes each.
        ASSERT_EQ(rgba.size(), 32u * 32u * 4u) << name;
        // PNG and ICO keep the alpha, PPM and BMP are over white.
        const bool png = std::string(name).ends_with(".png") || std::string(name).ends_with(".ico");
        for (int i = 0; i < 32 * 32; ++i) {
            const Pixel p = icon.pixels[i];
            const auto at = [&](int k) { return static_cast<uint8_t>(rgba[i * 4 + k]); };
            // A Pixel's top byte is its alpha; only fully transparent and fully opaque icon pixels
            // are checked, partly transparent ones are skipped.
            if (p >> 24 == 0) {
                // Transparent in the PNG, white in the PPM.
                EXPECT_EQ(at(3), png ? 0 : 255) << name << " " << i;
                if (!png) {
                    EXPECT_EQ(at(0), 255) << name << " " << i;
                }
            } else if (p >> 24 == 255) {
                // Red is bits 16–23 and blue the low byte of an opaque pixel; these must come
                // through unchanged.
                EXPECT_EQ(at(0), (p >> 16) & 0xFF) << name << " " << i;
                EXPECT_EQ(at(2), p & 0xFF) << name << " " << i;
            }
        }
    }
}

TEST(ServerCommands, TypelibPrintsTheLibraryAsIdl) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    std::string idl;
    ASSERT_EQ(fixtures::Run(fixtures::CliPath() + " typelib", &idl), 0);
    // rfind at position 0 is a starts-with test: the output must open with the import line and the
    // library's uuid attribute.
    EXPECT_EQ(
        idl.rfind("import \"oaidl.idl\";\n\n[\n    uuid(138C6A41-A62A-4A7A-A8F7-2BBF4A37A078)", 0),
        0u);
    EXPECT_NE(idl.find("coclass Varnelle"), std::string::npos);
}

} // namespace
