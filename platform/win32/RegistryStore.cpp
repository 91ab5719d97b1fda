// Where the registry lives on Windows: the system's own, or (for a path that
// names a file) our file format, as elsewhere.
#include "platform/Registry.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace platform {

namespace {

// A path that starts with a root key of the system's registry: that key
// and the rest of the path below it.
bool SystemRoot(const std::string& path, HKEY& root, std::string& below) {
    // Only these three roots are known. A path whose first segment matches none of them, as a file
    // path does, gives false and leaves root and below untouched. Example:
    // "HKEY_CURRENT_USER\Software\X" gives HKEY_CURRENT_USER and "Software\X", while
    // "HKEY_LOCAL_MACHINE" alone gives an empty below.
    static const struct {
        const char* name;
        HKEY key;
    } roots[] = {
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    };
    // With no backslash, split is npos and substr(0, npos) takes the whole path as the first
    // segment.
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
    // An empty below means the edit's path is taken straight from the root.
    const std::string path = below.empty() ? edit.path : below + "\\" + edit.path;
    if (edit.kind == Registry::Edit::DeleteTree) {
        const LSTATUS status = ::RegDeleteTreeA(root, path.c_str());
        // A tree that is already gone counts as deleted, so repeating the same deletion still
        // succeeds.
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    HKEY key = nullptr;
    // The key is created when absent. Any kind other than DeleteTree and SetValue only makes sure
    // the key exists.
    if (::RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LSTATUS status = ERROR_SUCCESS;
    // An empty name writes the key's default value. The size counts the terminating zero of the
    // string.
    if (edit.kind == Registry::Edit::SetValue)
        status = ::RegSetValueExA(key, edit.name.empty() ? nullptr : edit.name.c_str(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(edit.value.c_str()),
                                  static_cast<DWORD>(edit.value.size() + 1));
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

} // namespace

std::string Registry::DefaultPath() { return "HKEY_CLASSES_ROOT"; }

// The text goes to a temporary file named with the process id and is renamed over the target, so a
// reader finds either the old file or the new one whole. A failure to create the parent
// directories is not reported here; it shows up as the write failing.
bool Registry::Save(const std::string& path) const {
    std::error_code error;
    const std::filesystem::path target(path);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
    const std::string temporary = path + ".tmp." + std::to_string(::GetCurrentProcessId());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << Text();
        out.flush();
        if (!out) {
            ::DeleteFileA(temporary.c_str());
            return false;
        }
    }
    if (!::MoveFileExA(temporary.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

// For a system root, change fills an empty Registry with edits that are applied in order. If
// change returns false, nothing is applied and the result is true. A failing edit stops the rest,
// and the earlier edits stay applied.
bool EditRegistry(const std::string& path, const std::function<bool(Registry&)>& change) {
    HKEY root = nullptr;
    std::string below;
    if (SystemRoot(path, root, below)) {
        Registry edits;
        if (!change(edits))
            return true;
        for (const Registry::Edit& edit : edits.Edits())
            if (!Apply(root, below, edit))
                return false;
        return true;
    }

    std::error_code error;
    const std::filesystem::path target(path);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
    const HANDLE lockFile =
        ::CreateFileA((path + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (lockFile == INVALID_HANDLE_VALUE)
        return false;
    // Every return below closes the handle through HandleCloser.
    const std::unique_ptr<void, HandleCloser> lock(lockFile); // closing drops the lock
    OVERLAPPED whole{};
    // An exclusive lock on the first byte, waited for until it is free. Every editor of the same
    // file through this function goes one at a time.
    if (!::LockFileEx(lockFile, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole))
        return false;
    Registry registry;
    // If change returns false after a successful load, nothing is saved and the result is true.
    return registry.Load(path) && (!change(registry) || registry.Save(path));
}

} // namespace platform
