#pragma once
#include <opencore-amrnb/interf_dec.h>

#include <cstdint>
#include <memory>

#include "codecs/amr/AmrStorage.h"
#include "engine/CDecoder.h"
#include "framework/BlockSteps.h"

// AMR-NB speech in the ".amr" storage format through opencore-amrnb: always
// 8000 Hz mono, 160 samples per frame. The duration is an estimate from the
// file size that takes every frame for a 12.2 kbit/s one; the decode itself
// runs to the real end of the frames.
class CDecAmr : public CDecoder {
  public:
    // Frames one step decodes at most: those that fit a producer's buffer.
    static constexpr int32_t kMaxFrames = steps::kBufferRequest / kAmrFrameSamples;

    explicit CDecAmr(const char* inputName);

    bool Open() override;
    int GetProgress() override;
    int GetDuration() override;
    std::string Describe() const override { return "AMR-NB (opencore-amr)"; }

  protected:
    void Step() override;

  private:
    // Reads the next storage frame into `frame`; false at the end of the file.
    bool ReadFrame();

    int64_t payloadSize = 0; // file length after the magic
    int32_t durationMs = 0;
    int64_t bytesRead = 0; // frame bytes consumed, header bytes included

    AmrState<Decoder_Interface_exit> decoderState;
    uint8_t frame[kAmrMaxFrameBytes] = {};
    std::unique_ptr<int16_t[]> pcm; // one step's samples
};
