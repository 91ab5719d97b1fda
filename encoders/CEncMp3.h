#pragma once
#include <lame/lame.h>

#include <cstdint>
#include <memory>

#include "engine/CEncoder.h"
#include "framework/BlockSteps.h"

// Parameter record packed by ConvertToMp3.
struct Mp3Params {
    uint32_t nSamplesPerSec;
    uint16_t nChannels;
    uint32_t nBitrate; // kbit/s; the upper bound in VBR mode
    uint8_t bVBR;      // 1 for variable bitrate, 0 for constant
    // LAME's joint stereo, which the command's extended mode writes; the
    // control's hosts get the plain stereo they always had.
    uint8_t bJointStereo = 0;
    // The rate of the job's input; 0 when not known.
    uint32_t nInputSamplesPerSec = 0;
};

struct LameCloser {
    void operator()(lame_global_flags* handle) const;
};
using LameHandle = std::unique_ptr<lame_global_flags, LameCloser>;

// MPEG-1/2 Layer III through LAME. The file holds the header's ID3v2 tag,
// if any, then exactly the bytes LAME returns, in order; when the encoder
// is flushed, LAME's Info/Xing tag frame is written over the first frame
// it reserved.
class CEncMp3 : public CEncoder {
  public:
    // Samples per channel one step encodes at most: the size
    // every producer requests for its buffers.
    static constexpr int32_t kMaxFrames = steps::kBufferRequest;
    // LAME's worst case for kMaxFrames samples (1.25 x samples + 7200), doubled.
    static constexpr int kOutputBytes = static_cast<int>(kMaxFrames * 1.25 + 7200) * 2;
    // The lowest sample rate an MPEG audio stream can carry (MPEG-2.5).
    static constexpr uint32_t kMinRate = 8000;
    // Every rate an MPEG-1, 2 or 2.5 Layer III stream can carry.
    static constexpr uint32_t kRates[] = {8000,  11025, 12000, 16000, 22050,
                                          24000, 32000, 44100, 48000};
    // Every bit rate (kbit/s) an MPEG-1, 2 or 2.5 Layer III stream can
    // carry; LAME takes the nearest of those its rate has.
    static constexpr uint32_t kBitrates[] = {8,  16, 24,  32,  40,  48,  56,  64,  80,
                                             96, 112, 128, 144, 160, 192, 224, 256, 320};

    explicit CEncMp3(const char* outputName);

    bool Open(const Mp3Params& params);
    void Step() override;
    // What LAME writes for `params`: the nearest rate and bit rate an MPEG
    // stream carries (for VBR the upper bound); the asked ones where LAME
    // takes none of them.
    static Mp3Params Written(const Mp3Params& params);
    void Finish() override;

  private:
    // Sets LAME up for `inputRate`, writing `outputRate` (0: LAME's choice).
    bool SetUp(const Mp3Params& params, uint32_t inputRate, uint32_t outputRate);
    // Fills LAME's reserved first frame once the stream is complete; a
    // stream that cannot seek keeps it blank.
    void WriteInfoTag();

    LameHandle lame;
    std::unique_ptr<short[]> left;
    std::unique_ptr<short[]> right;
    std::unique_ptr<unsigned char[]> output;
    bool encoding = false; // LAME accepted its parameters and is not flushed yet
    long streamStart = 0;  // where LAME's first (tag) frame begins in the file
};
