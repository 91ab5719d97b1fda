#pragma once
// Faulty files under the codecs: while a FileFaults object lives, every
// stream a decoder or encoder opens is a stream over its real descriptor
// that misbehaves as the plan says. The same plan reaches a child process
// (the drelvox command) through FileFaultsEnvironment().
#include <cerrno>
#include <cstdint>
#include <string>

namespace fixtures {

struct FilePlan {
    // Output ("wb") streams: the disk is full once the file would grow past
    // this many bytes (writes into what is already there still succeed).
    int64_t diskFullAt = -1;
    // Input ("rb") streams: every read at or past this offset fails with
    // EIO, as over a bad sector.
    int64_t readFailsAt = -1;
    // Input streams: no read returns more than this (0: as asked).
    int32_t readChunk = 0;
    // Input streams: at the first read the file is cut to this many bytes,
    // as a file another program shrinks while we read it.
    int64_t shrinksTo = -1;
};

class FileFaults {
  public:
    explicit FileFaults(const FilePlan& plan);
    ~FileFaults();
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;
};

// "LD_PRELOAD=... DRELVOX_TEST_FILE_PLAN=..." for a shell command line, so
// the command runs with the plan armed from its start.
std::string FileFaultsEnvironment(const FilePlan& plan);

} // namespace fixtures
