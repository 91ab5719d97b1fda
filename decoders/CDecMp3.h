#pragma once
#include <cstdint>
#include <optional>

#include "decoders/Mp3Gapless.h"
#include "engine/CDecoder.h"
#include "engine/ReadingMode.h"
#include "framework/SPendingFrames.h"

// What the MPEG audio decoders share, whichever library decodes the frames:
// the scan that opens the stream, the exact lengths, the frames waiting for
// the outputs and the end of the stream.
class CDecMp3 : public CDecoder {
  public:
    int GetProgress() override;
    int GetDuration() override;
    std::optional<uint64_t> ExactFrames() const override { return trim.ExactSamples(); }
    // The input's length in bytes, once opened.
    uint64_t FileSize() const { return fileSize; }

  protected:
    CDecMp3(const char* inputName, ReadingMode readingMode)
        : CDecoder(inputName), reading(readingMode) {}

    // Reads the stream's format and places the file at the first frame to
    // decode; the open's outcome.
    ResultCode StartStream();
    // The end of the input: what is held back is given or dropped, and the
    // outputs end once they have taken everything.
    void EndStream();

    const ReadingMode reading;
    SPendingFrames pending; // decoded, not yet taken by the outputs
    Mp3Gapless trim;
    bool ended = false;       // nothing more is decoded
    uint64_t audioFrames = 0; // frames decoded as sound

  private:
    int32_t durationMs = 0;
    uint64_t fileSize = 0;
};
