#include "platform/FileAccess.h"

#include "platform/WideText.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>

#include <string>

#include <windows.h>

namespace platform {

namespace {

// Our names are UTF-8 (with the escapes of bytes that are not); the system's
// own names are UTF-16, whatever the code page of its narrow calls.
std::wstring SystemName(const std::string& path) {
    const std::u16string wide = NarrowToWide(path, Unconvertible::Escape);
    return std::wstring(wide.begin(), wide.end());
}

// A descriptor of the C runtime that owns `file` from now on; -1 (and the
// handle closed) when the runtime has no room.
int ToDescriptor(HANDLE file, int flags) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags | _O_BINARY);
    if (descriptor < 0)
        ::CloseHandle(file);
    return descriptor;
}

// errno for the system's last error, so that callers say why as on POSIX.
int FailWithSystemError() {
    switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
        errno = EACCES;
        break;
    case ERROR_SHARING_VIOLATION:
        errno = EBUSY;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    default:
        errno = EIO;
    }
    return -1;
}

bool IsDiskFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

int OpenRegularFileForReading(const std::string& path) {
    // Others may go on reading, writing or renaming it, as with a POSIX open.
    HANDLE file = ::CreateFileW(SystemName(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FailWithSystemError();
    if (!IsDiskFile(file)) {
        ::CloseHandle(file);
        errno = 0; // not a regular file
        return -1;
    }
    return ToDescriptor(file, _O_RDONLY);
}

namespace {

int OpenForWriting(const std::string& path, DWORD disposition) {
    // The share mode is the lock: nobody else may open the file for writing
    // while this handle lives, and this open fails while another writer has
    // it. Neither OPEN_ALWAYS nor CREATE_NEW truncates: the file is untouched
    // until the open has succeeded.
    HANDLE file = ::CreateFileW(SystemName(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FailWithSystemError();
    if (IsDiskFile(file) && !::SetEndOfFile(file)) {
        FailWithSystemError();
        ::CloseHandle(file);
        return -1;
    }
    return ToDescriptor(file, _O_WRONLY);
}

} // namespace

int OpenOutputFile(const std::string& path) {
    return OpenForWriting(path, OutputsMustBeNew() ? CREATE_NEW : OPEN_ALWAYS);
}

int ReopenOutputFile(const std::string& path) { return OpenForWriting(path, OPEN_ALWAYS); }

bool HoldShutsOutReopen() { return true; }

bool NameExists(const std::string& path) {
    // The attributes of a link itself, not of what it leads to.
    return !path.empty() &&
           ::GetFileAttributesW(SystemName(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<FileStamp> StampFile(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    // No access asked for: only the file's identity, size and time are
    // read. Backup semantics let a folder be opened too.
    HANDLE file = ::CreateFileW(SystemName(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(file, &info) != FALSE;
    ::CloseHandle(file);
    if (!known)
        return std::nullopt;
    auto wide = [](DWORD high, DWORD low) {
        return static_cast<int64_t>((uint64_t{high} << 32) | low);
    };
    return FileStamp{FileIdentity{info.dwVolumeSerialNumber,
                                  (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow},
                     wide(info.nFileSizeHigh, info.nFileSizeLow),
                     wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
}

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
    const std::optional<FileStamp> stamp = StampFile(path);
    return stamp ? std::optional(stamp->identity) : std::nullopt;
}

int64_t RegularFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(SystemName(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return -1;
    return static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

void CloseDescriptor(int descriptor) { _close(descriptor); }

int DuplicateDescriptor(int descriptor) { return _dup(descriptor); }

int64_t DescriptorPosition(int descriptor) { return _lseeki64(descriptor, 0, SEEK_CUR); }

void SetDescriptorPosition(int descriptor, int64_t position) {
    _lseeki64(descriptor, position, SEEK_SET);
}

bool ReplaceFileDurably(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp." + std::to_string(::GetCurrentProcessId());
    HANDLE file = ::CreateFileW(SystemName(temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD wrote = 0;
    // On disk before the rename, or a crash could leave an empty file.
    const bool complete =
        ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
        wrote == text.size() && ::FlushFileBuffers(file);
    if (!::CloseHandle(file) || !complete ||
        !::MoveFileExW(SystemName(temporary).c_str(), SystemName(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(SystemName(temporary).c_str());
        return false;
    }
    return true;
}

bool WithFileLock(const std::string& lockPath, const std::function<bool()>& body) {
    HANDLE lock = ::CreateFileW(SystemName(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED whole{};
    bool done = false;
    if (::LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        done = body();
        ::UnlockFileEx(lock, 0, MAXDWORD, MAXDWORD, &whole);
    }
    ::CloseHandle(lock);
    return done;
}

int64_t DescriptorSize(int descriptor) {
    return descriptor < 0 ? -1 : static_cast<int64_t>(_filelengthi64(descriptor));
}

} // namespace platform
