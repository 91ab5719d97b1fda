#pragma once
#include <cstddef>
#include <string>
#include <utility>

#include "engine/FileStream.h"
#include "engine/HeaderTags.h"
#include "engine/ResultCode.h"
#include "engine/Status.h"
#include "framework/SBlock.h"
#include "framework/SBuffer.h"
#include "platform/WaveFormat.h"

// An error box a run leaves for the host. The worker never shows one: a box
// waits for its user, and the job (and the host waiting for its end) would
// wait with it.
struct RunNotice {
    std::string caption;
    std::string text; // empty: nothing to show
};

// Base of every sink block (encoders and the player).
//
// Each sink has an Open taking its own parameter record. Opening an encoder
// is two steps, so that a refused start never truncates the user's existing
// file nor leaves a new empty one:
//   1. Its Open checks every parameter, fills `format` and sets up every
//      library state that can refuse them, without touching the file system.
//   2. Only then does it call CreateOutput(), which creates or truncates the
//      file under an advisory lock, writes its header and ends with
//      Succeed().
// Nothing that can fail on the parameters may come after CreateOutput().
class CEncoder : public SBlock {
  public:
    explicit CEncoder(const char* outputName) : fileName(outputName ? outputName : "") {
        sink = true;
    }

    const std::string& FileName() const { return fileName; }
    // Filled by Open(); zero until then.
    const WAVEFORMATEX& Format() const { return format; }
    // The tags its header gets; set before Open, which writes them.
    void SetHeaderTags(HeaderTags tags) { headerTags = std::move(tags); }

    void Reset() override;
    // A sink that was never opened has nothing to write: it finishes at its
    // first step. Otherwise one Step(), and the sink finishes at the step
    // whose write failed, which ends the run.
    void Process() final;

    // The first failure of the run, which the control reports when the job
    // ends: WriteError once a write came up short (a full disk, for
    // instance), or the encoder's own; Success when the run went well.
    ResultCode RunFailure() const { return runFailure; }
    bool WriteFailed() const { return runFailure == ResultCode::WriteError; }
    bool IsOpened() const { return opened; }
    // What the last Open found; Success before any. Whoever opened the sink
    // passes it on.
    const Status& OpenStatus() const { return openStatus; }
    // The box the run left, for the host's thread to show.
    const RunNotice& Notice() const { return notice; }

    // After Finish(): closes the output, which releases its lock; a failure
    // of that last write counts as a write failure.
    void CloseOutput();

  protected:
    std::string fileName;
    BufferedStream file;
    WAVEFORMATEX format{};
    HeaderTags headerTags;

    virtual void Step() = 0;

    // Creates fileName, or truncates it, holding an exclusive advisory lock
    // for as long as `file` is open. Code 2 when the name is empty, the file
    // cannot be opened for writing, or another job (of any process) holds
    // the lock (the detail names the file and the system's reason); code 25
    // when `format` is not mono or stereo. A refused file is left exactly as
    // it was.
    bool CreateOutput();
    // The end of a successful Open: the sink runs.
    bool Succeed();
    // Records the failure and reports false.
    bool Fail(Status failure);
    bool IsStereo() const { return format.nChannels == 2; }
    // fwrite that remembers the first short write; returns the bytes written.
    size_t WriteBytes(const void* bytes, size_t count);
    void NoteWriteFailure() { NoteRunFailure(ResultCode::WriteError); }
    void NoteRunFailure(ResultCode code) {
        if (runFailure == ResultCode::Success)
            runFailure = code;
    }

    void LeaveNotice(std::string caption, std::string text) {
        notice = {std::move(caption), std::move(text)};
    }

  private:
    RunNotice notice;
    bool opened = false;
    ResultCode runFailure = ResultCode::Success;
    Status openStatus;
};
