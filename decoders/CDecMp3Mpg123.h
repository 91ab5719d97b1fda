#pragma once
#include <mpg123.h>

#include <cstdint>
#include <memory>

#include "decoders/CDecMp3.h"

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
class CDecMp3Mpg123 : public CDecMp3 {
  public:
    // Input fed to libmpg123 per refill.
    static constexpr size_t kInputBytes = 16384;

    explicit CDecMp3Mpg123(const char* inputName);

    void Step() override;
    bool Open() override;
    std::string Describe() const override { return "MP3 (libmpg123)"; }

  private:
    // Feeds the next bytes of the file; false when it has none.
    bool Feed();
    // Decodes the frame libmpg123 has just parsed into the pending frames.
    void DecodeFrame();

    Mpg123Handle decoder;
    std::unique_ptr<uint8_t[]> input;
    uint32_t frameRate = 0; // the rate libmpg123 decodes the current part at
    int frameChannels = 0;
    int errorsInARow = 0;
};
