#pragma once
#include <cstdint>
#include <vector>

#include "engine/CDecoder.h"
#include "platform/WindowsMedia.h"

// Windows Media Audio through the runtime's synchronous reader, which
// delivers PCM one runtime sample at a time; each sample is kept until the
// outputs have taken all of it.
class CDecWma : public CDecoder {
  public:
    ComPtr<IWMSyncReader> reader;
    int32_t durationMs = 0; // the file's "Duration"; 0 when it states none
    int32_t positionMs = 0; // end of the last sample read
    std::vector<uint8_t> sampleBuffer;
    uint32_t bufferRead = 0;  // values of sampleBuffer already written
    uint32_t bufferCount = 0; // values held (of wBitsPerSample each)
    int readErrorsInARow = 0;

    explicit CDecWma(const char* inputName) : CDecoder(inputName) {}

    void Process() override;
    bool Open() override;
    int GetProgress() override;
    int GetDuration() override;
    // Whether the runtime can make a reader; needs no file.
    virtual bool IsAvailable();

  private:
    int OpenReader();
    void WritePending(int32_t free);
};
