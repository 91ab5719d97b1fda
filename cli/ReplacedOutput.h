#pragma once
#include <string>

struct stat;

// Where the command writes an output file, so that nothing is lost until
// the new file is whole: it is made beside the old one, without a name
// where the file system allows (the system then removes it however the
// process ends), and takes the old one's place, whole, only in Commit().
// A link's target is replaced and the link kept. Written in place as
// before: a file with more than one name (a rename would part them), a
// device or a pipe, a file another writer holds (the job then says so),
// and any output whose folder takes no new file but the output itself.
class ReplacedOutput {
  public:
    // `mustBeNew` (--no-clobber): Commit() never replaces a file that has
    // appeared meanwhile, and the output is never written in place.
    ReplacedOutput(const std::string& output, bool mustBeNew);
    ~ReplacedOutput();
    ReplacedOutput(const ReplacedOutput&) = delete;
    ReplacedOutput& operator=(const ReplacedOutput&) = delete;

    // The name the job writes to; empty when no file could be made
    // (Problem() says why).
    const std::string& Path() const { return path; }
    bool InPlace() const { return path == given; }
    // Gives the finished file its name in place of the old one; false when
    // that failed, the old file then as it was, with Problem() saying why.
    bool Commit();
    const std::string& Problem() const { return problem; }
    int Error() const { return error; } // the system's code for Problem()

  private:
    // A new file in `folder`, the old file's `status` given when it exists.
    bool MakeBeside(const std::string& folder, const struct stat* old);
    bool Fail(int error);

    std::string given;  // the output's name
    std::string target; // the file it names, its links followed
    std::string path;
    std::string problem;
    int error = 0;
    bool mustBeNew;
    bool replacing = false; // a file has the name now
    int unnamed = -1;       // the new file without a name, held open
    int held = -1;          // the old file, locked against other writers meanwhile
    int slot = -1;          // the new file's name in the removal list
};
