#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/ChannelLayout.h"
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

// What a codec that takes its input in fixed-size frames gets of the fewer
// samples the input ends on.
enum class LastFrame {
    Send, // handed on short: the codec completes the frame itself
    Pad,  // completed with silence to a whole frame
    Drop, // not encoded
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
    // The most channels the format's files keep; an encoder that writes
    // wider layouts states its own.
    static constexpr uint16_t kMostChannels = 2;

    explicit CEncoder(const char* outputName) : fileName(outputName ? outputName : "") {
        sink = true;
    }

    const std::string& FileName() const { return fileName; }
    // Filled by Open(); zero until then.
    const WAVEFORMATEX& Format() const { return format; }
    // Before Open: the most channels the job's chain carries (2 unless the
    // caller reads wider layouts) and the layout of the job's input, which
    // an output of as many channels keeps.
    void TakeLayout(uint16_t most, uint32_t inputMask) {
        mostChannels = most;
        inputChannelMask = inputMask;
    }
    // The speakers of the output's channels, in their order on the chain.
    uint32_t ChannelMask() const {
        return writtenMask ? writtenMask : LayoutFor(format.nChannels, inputChannelMask);
    }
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
    ResultCode RunFailure() const { return runStatus.code; }
    // The same with what failed: a write failure names the file and the
    // system's reason.
    const Status& RunStatus() const { return runStatus; }
    bool WriteFailed() const { return runStatus.code == ResultCode::WriteError; }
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

    // One bounded step of the run. By default it gathers the input into the
    // frames SetFraming declared and hands each to EncodeFrame(); encoders
    // that take any number of samples override it instead.
    virtual void Step();
    // For a codec that takes `size` samples per channel at a time: whole
    // frames go to EncodeFrame(), and at the input's end the short rest as
    // `last` says. Called by Open(), once `format` holds the channels.
    void SetFraming(int32_t size, LastFrame last);
    // One gathered frame, planar: `frames` samples of channel c at
    // channels[c], on the float scale.
    virtual void EncodeFrame(const float* const* channels, int32_t frames);

    // Creates fileName, or truncates it, holding an exclusive advisory lock
    // for as long as `file` is open. Code 2 when the name is empty, the file
    // cannot be opened for writing, or another job (of any process) holds
    // the lock (the detail names the file and the system's reason); code 25
    // when `format` has no channels or more than the chain carries. A refused file is left exactly
    // as it was.
    bool CreateOutput();
    // The end of a successful Open: the sink runs.
    bool Succeed();
    // Records the failure and reports false.
    bool Fail(Status failure);
    bool IsStereo() const { return format.nChannels == 2; }
    uint32_t InputChannelMask() const { return inputChannelMask; }
    // For a format that states only some layouts: the speakers it writes,
    // which the chain mixes to; set by Open with `format`.
    void WriteLayout(uint32_t mask) { writtenMask = mask; }
    // fwrite that remembers the first short write; returns the bytes written.
    size_t WriteBytes(const void* bytes, size_t count);
    // Called right after the write (or flush, or close) that failed, while
    // errno still holds the system's reason.
    void NoteWriteFailure();
    void NoteRunFailure(Status failure) {
        if (runStatus.Ok())
            runStatus = std::move(failure);
    }

    void LeaveNotice(std::string caption, std::string text) {
        notice = {std::move(caption), std::move(text)};
    }

  private:
    void EncodeGathered(int32_t frames);

    // What SetFraming declared, and the frame being gathered: channel c's
    // samples at gathered[c * frameSize].
    int32_t frameSize = 0;
    LastFrame lastFrame = LastFrame::Drop;
    int32_t gatheredFrames = 0;
    std::vector<float> gathered;
    std::vector<const float*> channelStarts; // into gathered, one per channel

    uint16_t mostChannels = 2;
    uint32_t inputChannelMask = 0;
    uint32_t writtenMask = 0; // 0: the input's layout, or the count's own
    RunNotice notice;
    bool opened = false;
    Status runStatus;
    Status openStatus;
};
