#pragma once
#include <cstdint>
#include <vector>

#include "engine/CDecoder.h"
#include "engine/ReadingMode.h"

// PCM in a RIFF/WAVE file: 8-bit unsigned, 16-, 24- or 32-bit signed. In
// extended mode also the fmt forms of other writers (18 and 40 bytes,
// WAVE_FORMAT_EXTENSIBLE), IEEE float, A-law and mu-law, RF64/BW64, and
// data sizes a writer never set (0, 0xFFFFFFFF) or set past the end of the
// file: those read to the end of the file.
class CDecWav : public CDecoder {
  public:
    explicit CDecWav(const char* inputName, ReadingMode reading = ReadingMode::Strict)
        : CDecoder(inputName), reading(reading) {}

    void Step() override;
    bool Open() override;
    int GetProgress() override;
    int GetDuration() override;
    std::string Describe() const override { return "WAV (PCM)"; }
    // Extended reading's data size is held within the file.
    std::optional<uint64_t> ExactFrames() const override;

    // How the file's samples are coded; `format` always states PCM.
    enum class Coding : uint8_t { Pcm, Float, ALaw, MuLaw };

  protected:
    int64_t totalSamples = 0; // sample values in the data chunk, all channels
    int64_t samplesRead = 0;

  private:
    bool ParseHeader();
    // Reads the fmt chunk's payload of `size` bytes into `format` and the
    // coding; false for a form this mode does not read.
    bool ParseFormat(FILE* in, uint32_t size);
    int BytesPerSample() const { return bytesPerSample; }
    // Two channels (or one: `right` null) of the frames, from `bytes` on.
    void ProduceTwo(SBuffer* left, SBuffer* right, const uint8_t* bytes, int32_t frames,
                    size_t frameBytes);
    // Float, G.711 and PCM with padding bits: a sample at a time.
    void ProduceOtherCoding(SBuffer* left, SBuffer* right, const uint8_t* bytes, int32_t frames,
                            size_t frameBytes);

    ReadingMode reading;
    Coding coding = Coding::Pcm;
    int bytesPerSample = 0; // in the file
    int validBits = 0;      // of a PCM sample; the rest (low bits) is ignored

    // One step of the file's bytes, in 16-bit units so that 16-bit samples
    // (little-endian in file and host) are read in place.
    std::vector<int16_t> staging;
};
