// Windows only: the registry there is the system's.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Registry.h"

namespace {

// Subkey of HKEY_CURRENT_USER that the test writes under and deletes at the end; the checks read
// it back with the system's own calls rather than through Registry.
constexpr const char* kBelow = "Software\\DrelvoxRegistryTest";

// Reads a string value of a key below kBelow straight from the system registry; a null name reads
// the key's default value, and nullopt means the key or value is absent, is not a string, or does
// not fit the 256-byte buffer.
std::optional<std::string> SystemValue(const std::string& key, const char* name) {
    char text[256];
    DWORD size = sizeof text;
    if (::RegGetValueA(HKEY_CURRENT_USER, (std::string(kBelow) + "\\" + key).c_str(), name,
                       RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(text);
}

TEST(RegistrySystem, EditsReachTheSystemsRegistryInOrder) {
    const std::string root = std::string("HKEY_CURRENT_USER\\") + kBelow;
    EXPECT_EQ(platform::Registry::DefaultPath(), "HKEY_CLASSES_ROOT");
    // The first edit seeds a subkey under Class, so the second edit's DeleteTree has something to
    // remove before the same key is written again.
    ASSERT_TRUE(platform::EditRegistry(root, [](platform::Registry& r) {
        return r.SetValue("Class\\Stale", "", "old") && r.SetValue("Keep", "", "kept");
    }));
    ASSERT_TRUE(platform::EditRegistry(root, [](platform::Registry& r) {
        r.DeleteTree("Class");
        // Deleting a key that does not exist has its result ignored, and the edit as a whole must
        // still succeed.
        r.DeleteTree("Never\\There");
        return r.SetValue("Class", "", "Varnelle Class") &&
               r.SetValue("Class\\InprocServer32", "ThreadingModel", "Apartment") &&
               r.Create("Class\\Control");
    }));
    EXPECT_EQ(SystemValue("Class", nullptr), "Varnelle Class");
    EXPECT_EQ(SystemValue("Class\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(SystemValue("Class\\Stale", nullptr), std::nullopt) << "the delete came first";
    EXPECT_EQ(SystemValue("Keep", nullptr), "kept");
    HKEY control = nullptr;
    EXPECT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(kBelow) + "\\Class\\Control").c_str(),
                              0, KEY_READ, &control),
              ERROR_SUCCESS);
    if (control)
        ::RegCloseKey(control);

    bool called = false;
    // The callback makes a change but returns false, so the system registry must keep "kept", yet
    // EditRegistry itself still reports true.
    EXPECT_TRUE(platform::EditRegistry(root, [&](platform::Registry& r) {
        called = true;
        r.SetValue("Keep", "", "changed");
        return false; // nothing is applied
    }));
    EXPECT_TRUE(called);
    EXPECT_EQ(SystemValue("Keep", nullptr), "kept");
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kBelow);
}

} // namespace
#endif
