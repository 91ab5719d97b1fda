// The system's registry on Windows: where the server registers, and what a
// registry path that starts with one of its root keys names.
#include "platform/Registry.h"

#include <windows.h>

namespace platform {

namespace {

// A path that starts with a root key of the system's registry: that key
// and the rest of the path below it.
bool SystemRoot(const std::string& path, HKEY& root, std::string& below) {
    static const struct {
        const char* name;
        HKEY key;
    } roots[] = {
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    };
    const size_t split = path.find('\\');
    const std::string first = path.substr(0, split);
    for (const auto& r : roots) {
        if (first == r.name) {
            root = r.key;
            below = split == std::string::npos ? std::string() : path.substr(split + 1);
            return true;
        }
    }
    return false;
}

bool Apply(HKEY root, const std::string& below, const Registry::Edit& edit) {
    const std::string path = below.empty() ? edit.path : below + "\\" + edit.path;
    if (edit.kind == Registry::Edit::DeleteTree) {
        const LSTATUS status = ::RegDeleteTreeA(root, path.c_str());
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    HKEY key = nullptr;
    if (::RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LSTATUS status = ERROR_SUCCESS;
    if (edit.kind == Registry::Edit::SetValue)
        status = ::RegSetValueExA(key, edit.name.empty() ? nullptr : edit.name.c_str(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(edit.value.c_str()),
                                  static_cast<DWORD>(edit.value.size() + 1));
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

} // namespace

std::string Registry::DefaultPath() { return "HKEY_CLASSES_ROOT"; }

bool IsSystemRegistry(const std::string& path) {
    HKEY root = nullptr;
    std::string below;
    return SystemRoot(path, root, below);
}

bool EditSystemRegistry(const std::string& path, const std::function<bool(Registry&)>& change) {
    HKEY root = nullptr;
    std::string below;
    if (!SystemRoot(path, root, below))
        return false;
    Registry edits;
    if (!change(edits))
        return true;
    for (const Registry::Edit& edit : edits.Edits())
        if (!Apply(root, below, edit))
            return false;
    return true;
}

} // namespace platform
