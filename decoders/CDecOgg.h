#pragma once
// vorbisfile's stdio callback presets are unused here (and warn when unused).
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <optional>

#include "decoders/PartResampler.h"
#include "engine/CDecoder.h"
#include "framework/SPendingFrames.h"

// An OggVorbis_File that is always safe to clear: zeroed until vorbisfile
// fills it, cleared once by the destructor.
class VorbisFile {
  public:
    VorbisFile() = default;
    ~VorbisFile() { ov_clear(&handle); }
    VorbisFile(const VorbisFile&) = delete;
    VorbisFile& operator=(const VorbisFile&) = delete;

    OggVorbis_File* get() { return &handle; }

  private:
    OggVorbis_File handle{};
};

// Ogg Vorbis through vorbisfile, read over the decoder's own file stream.
// Floats go from vorbisfile straight into the outputs, but for a link at
// another rate than the first's, which is resampled to it.
class CDecOgg : public CDecoder {
  public:
    explicit CDecOgg(const char* inputName) : CDecoder(inputName) {}

    void Step() override;
    bool Open() override;
    int GetProgress() override;
    int GetDuration() override;
    std::string Describe() const override { return "Ogg Vorbis (libvorbis)"; }

  private:
    VorbisFile vorbisFile;
    double durationSeconds = 0.0; // whole stream, all links
    int readErrorsInARow = 0;
    std::optional<PartResampler> parts;
    SPendingFrames pending; // resampled, not yet taken by the outputs
};
