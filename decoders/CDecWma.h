#pragma once
#include <cstdint>

#include "engine/CDecoder.h"
#include "engine/ReadingMode.h"
#include "framework/SPendingFrames.h"
#include "platform/WindowsMedia.h"

// Windows Media Audio through the runtime's synchronous reader, which
// delivers PCM one runtime sample at a time; each sample waits as pending
// frames until the outputs have taken all of it. Extended reading ends the
// stream at the length the header itself states (the runtime's writer states
// the input's exact length there; the codec's last frame runs past it).
class CDecWma : public CDecoder {
  public:
    explicit CDecWma(const char* inputName, ReadingMode reading = ReadingMode::Strict)
        : CDecoder(inputName), reading(reading) {}

    bool Open() override;
    int GetProgress() override;
    int GetDuration() override;
    std::string Describe() const override { return "WMA (Windows Media runtime)"; }
    // Whether the runtime can make a reader; needs no file.
    virtual bool IsAvailable();
    // Reads from `source`, a stream already open, of `pcm` and `durationMs`
    // long (0: not stated), rather than from a reader made for fileName;
    // `framesStated` is where extended reading would end it.
    void ReadFrom(ComPtr<IWMSyncReader> source, const WAVEFORMATEX& pcm, int32_t durationMs,
                  uint64_t framesStated = UINT64_MAX);
    // Milliseconds read: the end of the last sample.
    int32_t PositionMs() const { return positionMs; }

  protected:
    void Step() override;

  private:
    ResultCode OpenReader();
    // The sample's whole frames, 8-bit unsigned or 16-bit signed PCM, as
    // pending frames.
    void Keep(const BYTE* bytes, DWORD length);

    ReadingMode reading;
    ComPtr<IWMSyncReader> reader;
    int32_t durationMs = 0; // the file's "Duration"; 0 when it states none
    int32_t positionMs = 0; // end of the last sample read
    SPendingFrames pending; // the last sample's frames the outputs have not taken
    int readErrorsInARow = 0;
    uint64_t framesLeft = UINT64_MAX; // what extended reading still delivers
};
