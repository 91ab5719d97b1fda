/*
 * Tests RegisterServer and UnregisterServer against a registry file that the test owns, read back
 * through platform::Registry. Every value written must match an expected script, and the number of
 * keys must match too. A second registration replaces the class key whole. Unregistration removes
 * only this server's keys. An unreadable file makes both calls fail and stays byte for byte as it
 * was.
 */
#include "control/Registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "control/Guids.h"
#include "platform/Registry.h"
#include "support/AudioFixtures.h"

namespace {

using fixtures::TempDir;
using platform::Registry;

// The path contains a space and an apostrophe, and it must appear unchanged in InprocServer32 and
// ToolboxBitmap32.
constexpr const char* kModule = "/opt/it's here/libdrelvox.so";
constexpr const char* kClass = "CLSID\\{13FE6FF2-C5FB-4659-A57B-6298871735E0}";

// Every key and value registration writes, spelled out.
struct Expected {
    // An empty name stands for the key's default value.
    std::string key, name, value;
};

std::vector<Expected> Script() {
    const std::string c = kClass;
    return {
        {"Drelvox.Varnelle.1", "", "Varnelle Class"},
        {"Drelvox.Varnelle.1\\CLSID", "", "{13FE6FF2-C5FB-4659-A57B-6298871735E0}"},
        {"Drelvox.Varnelle", "", "Varnelle Class"},
        {"Drelvox.Varnelle\\CLSID", "", "{13FE6FF2-C5FB-4659-A57B-6298871735E0}"},
        {"Drelvox.Varnelle\\CurVer", "", "Drelvox.Varnelle.1"},
        {c, "", "Varnelle Class"},
        {c + "\\ProgID", "", "Drelvox.Varnelle.1"},
        {c + "\\VersionIndependentProgID", "", "Drelvox.Varnelle"},
        {c + "\\InprocServer32", "", kModule},
        {c + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {c + "\\ToolboxBitmap32", "", std::string(kModule) + ", 101"},
        {c + "\\MiscStatus", "", "0"},
        {c + "\\MiscStatus\\1", "", "132497"},
        {c + "\\TypeLib", "", "{138C6A41-A62A-4A7A-A8F7-2BBF4A37A078}"},
        {c + "\\Version", "", "1.0"},
    };
}

// Every (key, value name) pair in the file, and every key.
void Collect(const Registry::Key& key, const std::string& path,
             std::vector<std::pair<std::string, std::string>>& values,
             std::vector<std::string>& keys) {
    // Each value is keyed "path|name", so the default values of different keys stay apart and can
    // be sorted.
    for (const auto& [name, value] : key.values)
        values.emplace_back(path + "|" + name, value);
    for (const auto& child : key.keys) {
        // Children of the root get no leading backslash, which matches how Script spells its keys.
        const std::string childPath = path.empty() ? child.name : path + "\\" + child.name;
        keys.push_back(childPath);
        // Recursion lists intermediate keys such as CLSID as well.
        Collect(child, childPath, values, keys);
    }
}

TEST(Registration, WritesExactlyTheScriptsKeysAndValues) {
    TempDir dir;
    const std::string file = dir.Path("registry");
    ASSERT_EQ(RegisterServer(file, kModule), S_OK);
    Registry r;
    ASSERT_TRUE(r.Load(file));

    std::vector<std::pair<std::string, std::string>> values, expectedValues;
    std::vector<std::string> keys;
    // Find("") gives the root key.
    Collect(*r.Find(""), "", values, keys); // the root
    for (const Expected& e : Script())
        expectedValues.emplace_back(e.key + "|" + e.name, e.value);
    // Both lists are sorted, so the order of writing does not matter.
    std::sort(values.begin(), values.end());
    std::sort(expectedValues.begin(), expectedValues.end());
    EXPECT_EQ(values, expectedValues);
    // These three keys are present but empty, so only Find can show them.
    for (const char* empty : {"Programmable", "Control", "Insertable"}) {
        const auto* key = r.Find(std::string(kClass) + "\\" + empty);
        ASSERT_NE(key, nullptr) << empty;
        EXPECT_TRUE(key->values.empty() && key->keys.empty()) << empty;
    }
    // The 14 distinct keys of the script, the CLSID parent and the three empty keys make 18.
    EXPECT_EQ(keys.size(), 18u) << "no key beyond the script's (CLSID itself included)";
}

TEST(Registration, ASecondRegistrationReplacesTheClassKeyWhole) {
    TempDir dir;
    const std::string file = dir.Path("registry");
    ASSERT_EQ(RegisterServer(file, "/old/libdrelvox.so"), S_OK);
    // Adds a stale subkey inside the class key and an unrelated class. The second registration
    // must drop the first and keep the second.
    ASSERT_TRUE(platform::EditRegistry(file, [](Registry& r) {
        return r.SetValue(std::string(kClass) + "\\Stale", "", "from an old version") &&
               r.SetValue("CLSID\\{00000000-0000-0000-0000-000000000001}", "", "another class");
    }));
    ASSERT_EQ(RegisterServer(file, kModule), S_OK);
    Registry r;
    ASSERT_TRUE(r.Load(file));
    EXPECT_EQ(r.Find(std::string(kClass) + "\\Stale"), nullptr);
    EXPECT_EQ(r.Value(std::string(kClass) + "\\InprocServer32", ""), kModule);
    EXPECT_EQ(r.Value("CLSID\\{00000000-0000-0000-0000-000000000001}", ""), "another class");

    // Both ProgID keys and the class key go, and the other class under CLSID stays.
    ASSERT_EQ(UnregisterServer(file), S_OK);
    ASSERT_TRUE(r.Load(file));
    EXPECT_EQ(r.Find(kClass), nullptr);
    EXPECT_EQ(r.Find("Drelvox.Varnelle"), nullptr);
    EXPECT_EQ(r.Find("Drelvox.Varnelle.1"), nullptr);
    EXPECT_EQ(r.Value("CLSID\\{00000000-0000-0000-0000-000000000001}", ""), "another class");
}

TEST(Registration, AnUnreadableRegistryFailsAndIsLeftAsItWas) {
    TempDir dir;
    const std::string file = dir.Path("registry");
    // Text that is not in the registry file format.
    std::ofstream(file, std::ios::binary) << "something else entirely\n";
    EXPECT_EQ(RegisterServer(file, kModule), E_FAIL);
    EXPECT_EQ(UnregisterServer(file), E_FAIL);
    EXPECT_EQ(fixtures::ReadBytes(file), "something else entirely\n");
}

} // namespace
