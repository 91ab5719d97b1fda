#pragma once
#include <mpg123.h>

#include <cstdint>
#include <memory>

#include "decoders/Mp3Gapless.h"
#include "engine/CDecoder.h"
#include "engine/ReadingMode.h"
#include "framework/SPendingFrames.h"

// One libmpg123 decoder handle.
class Mpg123Handle {
  public:
    Mpg123Handle() : handle(mpg123_new(nullptr, nullptr)) {}
    ~Mpg123Handle() { mpg123_delete(handle); }
    Mpg123Handle(const Mpg123Handle&) = delete;
    Mpg123Handle& operator=(const Mpg123Handle&) = delete;

    mpg123_handle* get() const { return handle; }

  private:
    mpg123_handle* handle;
};

// MPEG audio (Layers I to III, MPEG-1, 2 and 2.5) through libmpg123, for
// extended reading: its floats go to the outputs as they decode, with the
// same exact lengths as the libmad decoder's extended reading (the LAME
// tag's delay and padding, joined and cut files, parts at another rate).
class CDecMp3Mpg123 : public CDecoder {
  public:
    // Input fed to libmpg123 per refill.
    static constexpr size_t kInputBytes = 16384;

    explicit CDecMp3Mpg123(const char* inputName);

    void Step() override;
    bool Open() override;
    int GetProgress() override;
    int GetDuration() override;
    std::string Describe() const override { return "MP3 (libmpg123)"; }
    std::optional<uint64_t> ExactFrames() const override { return trim.ExactSamples(); }

  private:
    // Feeds the next bytes of the file; false when it has none.
    bool Feed();
    // Decodes the frame libmpg123 has just parsed into the pending frames.
    void DecodeFrame();
    void EndStream();

    int32_t durationMs = 0;
    uint64_t fileSize = 0;
    Mpg123Handle decoder;
    std::unique_ptr<uint8_t[]> input;
    SPendingFrames pending; // decoded, not yet taken by the outputs
    Mp3Gapless trim;
    uint32_t frameRate = 0; // the rate libmpg123 decodes the current part at
    int frameChannels = 0;
    bool ended = false;
    uint64_t audioFrames = 0; // frames decoded as sound
    int errorsInARow = 0;
};
