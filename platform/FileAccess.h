#pragma once
// Opening the files a job reads and writes, with the rules every codec
// relies on. Descriptors are the C runtime's, ready for fdopen.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform {

// An existing regular file opened for binary reading; -1 when it is missing,
// unreadable or not a regular file: a FIFO, a device or a folder would block
// the open or never end. The check is on what was opened, so a link to such
// a file is refused too. On failure errno says why: the open's own error,
// EISDIR for a folder, 0 for any other file that is not regular.
int OpenRegularFileForReading(const std::string& path);

// Creates or opens `path` for binary writing and truncates it, held
// exclusively: while this descriptor is open, another open of the same file
// for writing (in this process or another) fails, and so does this one while
// another holds it. A device (a null device, a terminal) is neither held nor
// truncated. -1 on failure, the file then left as it was, with errno saying
// why (EBUSY: another job holds it).
int OpenOutputFile(const std::string& path);

// From now on, for the whole process, OpenOutputFile only creates: it fails
// on a name that exists, a link included whether or not it leads anywhere
// (the command's --no-clobber). ReopenOutputFile is not concerned.
void SetOutputsMustBeNew(bool mustBeNew);
bool OutputsMustBeNew();

// Whether anything has this name, a link to nowhere included.
bool NameExists(const std::string& path);

// Opens `path` again for binary writing and truncates it, for a writer that
// works under the hold its caller took with OpenOutputFile; -1 on failure.
// Where the hold also shuts out the holder's own second open
// (HoldShutsOutReopen), the caller lets go of it first and this open holds
// the file in its place.
int ReopenOutputFile(const std::string& path);
// Windows' share modes keep out every other open for writing, this
// process's included; a POSIX flock binds only opens that ask for it.
bool HoldShutsOutReopen();

// What names an existing file whatever the spelling, links or hard links on
// the way: its device (volume) and its inode (file index).
using FileIdentity = std::pair<uint64_t, uint64_t>;
std::optional<FileIdentity> IdentifyFile(const std::string& path);

// What tells whether a file is still the one looked at before: the same
// file, neither grown, shrunk nor written since. None when no file has the
// name.
struct FileStamp {
    FileIdentity identity;
    int64_t size = 0;
    int64_t written = 0; // the last write, in the system's units
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> StampFile(const std::string& path);

// Whether two names lead to one existing file.
bool SameExistingFile(const std::string& first, const std::string& second);

// The size of a regular file, or -1 when there is none by that name.
int64_t RegularFileSize(const std::string& path);

void CloseDescriptor(int descriptor);

// A second descriptor of `descriptor`'s open file, for a reader that must not
// open it by name again; -1 on failure. The two share one position: whoever
// moves it puts it back (DescriptorPosition, SetDescriptorPosition).
int DuplicateDescriptor(int descriptor);
int64_t DescriptorPosition(int descriptor); // -1 on failure
void SetDescriptorPosition(int descriptor, int64_t position);

// Replaces the file at `path` with `text`: written beside it, on disk, then
// renamed over it, so a crash leaves the old file or the new one.
bool ReplaceFileDurably(const std::string& path, const std::string& text);

// Runs `body` while holding the lock file `lockPath` (created when missing)
// exclusively, waiting for other holders in any process; its result, or
// false when the lock cannot be had.
bool WithFileLock(const std::string& lockPath, const std::function<bool()>& body);

// The size of the file behind a descriptor, or -1 when it has none.
int64_t DescriptorSize(int descriptor);

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
// A buffered file stream that closes itself.
using FileStream = std::unique_ptr<FILE, FileCloser>;

// Every stream a codec or the Windows Media runtime reads or writes a file
// through is made here, from a descriptor opened for it ("rb" or "wb"); null
// when that fails, the descriptor still open.
FILE* StreamFromDescriptor(int descriptor, const char* mode);

// Puts a maker of the caller's own (the tests' faulty files, say) in place
// of fdopen for every stream made from now on; null restores fdopen.
using StreamMaker = FILE* (*)(int descriptor, const char* mode);
void SetStreamMaker(StreamMaker maker);

} // namespace platform
