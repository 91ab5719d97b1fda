#pragma once
#include <string>

// A private temporary file (read and write for its owner only, in the
// system's temporary folder) standing in for a standard stream: our decoders
// and several encoders seek, which a pipe cannot. Removed when the object
// goes, however the job ended; where the file system allows, it has no name
// in the folder, and goes with the process even when it is killed.
class SpoolFile {
  public:
    SpoolFile();
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Empty when the file could not be made; `Problem()` says why.
    const std::string& Path() const { return path; }
    const std::string& Problem() const { return problem; }
    // Copies everything from the descriptor into the file; gives up when a
    // signal interrupts the wait and stopped() says so.
    bool FillFrom(int fd, bool (*stopped)() = nullptr);
    // Copies the file's bytes to the descriptor; false on a write error
    // (a closed pipe included).
    bool CopyTo(int fd);
    // Removes the file now (Path() is empty then); whoever holds it open
    // still reads it.
    void Remove();

  private:
    bool Fail(int error);

    std::string path;
    std::string problem;
    int unnamed = -1; // the file without a name, held open; -1 when it has one
    int slot = -1;    // where RemoveListedNow() finds the name; -1 when not there
};
