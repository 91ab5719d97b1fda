#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/ChannelLayout.h"
#include "engine/FileStream.h"
#include "engine/ResultCode.h"
#include "engine/Status.h"
#include "framework/SBlock.h"
#include "framework/SBuffer.h"
#include "platform/WaveFormat.h"

// Base of every decoder block: the input file, its PCM format, the outputs.
class CDecoder : public SBlock {
  public:
    explicit CDecoder(const char* inputName) : fileName(inputName ? inputName : "") {}

    const std::string& FileName() const { return fileName; }
    // Filled by Open(); zero until then.
    const WAVEFORMATEX& Format() const { return format; }
    // The speakers of the channels Format() has, as a WAVE_FORMAT_EXTENSIBLE
    // mask (the count's default layout where the input names none).
    uint32_t ChannelMask() const { return LayoutFor(format.nChannels, channelMask); }
    // The input's descriptor while the decoder holds it open; -1 otherwise.
    // For a reader of the same file that must not open it again.
    int Descriptor() const { return file ? ::fileno(file.get()) : -1; }
    // A read of the input failed (rather than reaching its end).
    bool ReadFailed() const { return file && std::ferror(file.get()); }

    void Reset() override;
    // A decoder that was never opened (or failed to) ends its outputs at
    // its first step. Otherwise one Step().
    void Process() final;

    // Opens fileName for reading; code 1 when that fails or fileName is not
    // a regular file (the detail names the file and the system's reason),
    // 0 otherwise.
    virtual bool Open();
    // What the last Open (or the open GetDuration made) found; Success
    // before any. Whoever opened the decoder passes it on.
    const Status& OpenStatus() const { return openStatus; }
    virtual int GetProgress() = 0;
    // Whole input in milliseconds; opens the input itself when needed.
    virtual int GetDuration() = 0;
    // What decodes the input, for a user's eyes ("MP3 (libmad)").
    virtual std::string Describe() const { return "decoder"; }
    // Once opened: the frames the decoder will give, where the input
    // states them exactly (a damaged input may still give fewer); none
    // where it does not.
    virtual std::optional<uint64_t> ExactFrames() const { return std::nullopt; }
    // Asked while Open() runs, which a hostile header can make long: true
    // ends the open as a refusal. The host's thread is busy opening then, so
    // a stop request reaches it only this way.
    void StopOpeningWhen(std::function<bool()> asked) { stopAsked = std::move(asked); }

    // Read failures in a row after which a decoder ends its stream: far more
    // than the holes of a damaged but readable file, and a file that fails
    // every read would otherwise hold its job for ever.
    static constexpr int kMaxReadErrorsInARow = 1000;

  protected:
    std::string fileName;
    BufferedStream file;
    WAVEFORMATEX format{};
    uint32_t channelMask = 0; // as the input names it; 0: none named

    virtual void Step() = 0;

    // Records the failure and reports false.
    bool Fail(Status failure);
    // The shared shape of a decoder's Open(): the first call opens the file
    // (missingFileCode when that fails) and runs parseHeader, which returns
    // Success or the failure's code; later calls repeat the outcome
    // (success, or repeatedFailureCode).
    template <class ParseHeader>
    bool OpenOnce(ParseHeader&& parseHeader,
                  ResultCode missingFileCode = ResultCode::CannotAccessInput,
                  ResultCode repeatedFailureCode = ResultCode::InvalidHeader) {
        if (openAttempted)
            return opened ? Succeed() : Fail(repeatedFailureCode);
        openAttempted = true;
        opened = false;
        if (!CDecoder::Open()) {
            openStatus.code = missingFileCode; // the detail says why
            return false;
        }
        if (Status parsed = parseHeader(); !parsed.Ok())
            return Fail(std::move(parsed));
        opened = true;
        return Succeed();
    }
    bool Succeed();
    // For GetDuration(): opens through the virtual Open() the first time
    // only.
    bool EnsureOpened() { return openAttempted ? opened : Open(); }
    bool OpeningStopped() const { return stopAsked && stopAsked(); }
    bool IsStereo() const { return format.nChannels == 2; }
    bool IsOpened() const { return opened; }
    // Open has been tried on this object (it parses its input once).
    bool OpenAttempted() const { return openAttempted; }
    // For a decoder handed a stream already open instead of its file.
    void MarkOpened() { openAttempted = opened = true; }

  private:
    bool openAttempted = false; // the input is parsed once per object
    bool opened = false;        // and that parse succeeded
    std::function<bool()> stopAsked;
    Status openStatus;
};
