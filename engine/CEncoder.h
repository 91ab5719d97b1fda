#pragma once
#include <cstddef>
#include <string>

#include "engine/FileStream.h"
#include "engine/ResultCode.h"
#include "framework/SBlock.h"
#include "framework/SBuffer.h"
#include "platform/WaveFormat.h"

// Base of every sink block (encoders and the player).
//
// Each sink has an Open taking its own parameter record. An encoder checks
// everything it can there first and only then calls CreateOutput(), so a
// refused start never truncates the file; it ends with Succeed().
class CEncoder : public SBlock {
  public:
    std::string fileName;
    std::unique_ptr<char[]> fileBuffer; // stdio's buffer; outlives `file`
    FileStream file;
    WAVEFORMATEX format{};

    explicit CEncoder(const char* outputName) : fileName(outputName ? outputName : "") {
        sink = true;
    }

    void Reset() override;
    // A sink that was never opened has nothing to write: it finishes at its
    // first step. Otherwise one Step().
    void Process() final;

    // Set once a write of the run came up short (a full disk, for instance);
    // the control reports it when the job ends.
    bool WriteFailed() const { return writeFailed; }
    bool IsOpened() const { return opened; }

  protected:
    virtual void Step() = 0;

    // Creates fileName for writing; code 2 when that fails.
    bool CreateOutput();
    // The end of a successful Open: the sink runs, the last result is 0.
    bool Succeed();
    static bool Fail(ResultCode code);
    bool IsStereo() const { return format.nChannels == 2; }
    // fwrite that remembers the first short write; returns the bytes written.
    size_t WriteBytes(const void* bytes, size_t count);
    void NoteWriteFailure() { writeFailed = true; }

  private:
    bool opened = false;
    bool writeFailed = false;
};
