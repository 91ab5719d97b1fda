#pragma once
#include <cstddef>
#include <string>

#include "engine/FileStream.h"
#include "framework/SBlock.h"
#include "framework/SBuffer.h"
#include "framework/WaveFormat.h"

// Base of every sink block (encoders and the player).
class CEncoder : public SBlock {
  public:
    std::string fileName;
    std::unique_ptr<char[]> fileBuffer; // stdio's buffer; outlives `file`
    FileStream file;
    WAVEFORMATEX format{};
    SBuffer* inLeft = nullptr;
    SBuffer* inRight = nullptr; // null for mono

    explicit CEncoder(const char* outputName) : fileName(outputName ? outputName : "") {
        sink = true;
    }

    void Reset() override;

    // The base ignores params: it creates fileName; code 2 when that fails.
    virtual bool Open(const void* params);

    // Set once a write of the run came up short (a full disk, for instance)
    // or the run failed otherwise; the control reports it when the job ends.
    bool WriteFailed() const { return runFailure != 0; }
    // The result code of the first failure during the run: 9 for a short
    // write, or the encoder's own; 0 when the run went well.
    int RunFailure() const { return runFailure; }

  protected:
    static bool Fail(int code);
    bool IsStereo() const { return format.nChannels == 2; }
    // fwrite that remembers the first short write; returns the bytes written.
    size_t WriteBytes(const void* bytes, size_t count);
    void NoteWriteFailure() { NoteRunFailure(9); }
    void NoteRunFailure(int code) {
        if (runFailure == 0)
            runFailure = code;
    }

  private:
    int runFailure = 0;
};
