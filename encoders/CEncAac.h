#pragma once
#include <faac.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/aac/Mp4Writer.h"
#include "engine/CEncoder.h"

// Parameter record packed by ConvertToAac and ConvertToMp4.
struct AacParams {
    uint32_t nSamplesPerSec;
    uint16_t nChannels;
    int32_t nQuality; // FAAC's quantizer quality; held within 10..500
    // kbit/s for the whole stream, as an average; 0 leaves the rate to
    // nQuality.
    uint32_t nBitrate = 0;
};

// The quantizer quality FAAC is given for a quality setting.
unsigned long AacQuantizerQuality(int32_t nQuality);

struct FaacClose {
    void operator()(void* handle) const { faacEncClose(handle); }
};
using FaacHandle = std::unique_ptr<void, FaacClose>;

// AAC-LC through FAAC, as a stream of ADTS frames (raw form) or as the one
// audio track of an MP4 file (MP4 form, chosen at construction).
class CEncAac : public CEncoder {
  public:
    // AAC's channel configurations up to 5.1.
    static constexpr uint16_t kMostChannels = 6;

    CEncAac(const char* outputName, bool mp4Form) : CEncoder(outputName), mp4Form(mp4Form) {}

    // The speakers a stream of more than two channels is written with, AAC
    // stating only its channel configurations; 0 for mono and stereo.
    static uint32_t WrittenLayout(uint16_t channels, uint32_t inputMask);

    bool Open(const AacParams& params);
    void Finish() override;

  private:
    void EncodeFrame(const float* const* channels, int32_t frames) override;
    ResultCode SetUpFaac(const AacParams& params);
    ResultCode SetUpMp4(const AacParams& params);
    // Hands FAAC `count` interleaved values (null and 0 drain it) and
    // writes what it returns; false once FAAC has nothing more to give.
    bool Encode(float* values, unsigned count);
    void WriteMp4Sample(size_t bytes);
    // The MP4 muxer's output: the base's file, write failures noted.
    class OutputBytes final : public Mp4ByteSink {
      public:
        explicit OutputBytes(CEncAac& owner) : owner(owner) {}
        bool Write(const uint8_t* bytes, size_t length) override;
        bool Seek(uint64_t position) override;

      private:
        CEncAac& owner;
    };
    // Completes the file on disk: MP4 index, buffers, close.
    void CompleteOutput();

    bool mp4Form;
    FaacHandle encoder;
    unsigned long inputSamples = 0;   // values per FAAC call: one frame, all channels
    unsigned long maxOutputBytes = 0; // FAAC's largest frame
    uint32_t frameLength = 0;         // samples per channel in one frame
    std::vector<float> samples;
    std::vector<uint8_t> output;
    OutputBytes mp4Bytes{*this};
    std::unique_ptr<Mp4Writer> mp4; // writes through mp4Bytes
    uint64_t totalSamples = 0;   // per channel, handed to FAAC
    uint64_t encodedSamples = 0; // sum of the MP4 sample durations written
    bool anyOutput = false;      // FAAC has returned a frame
    bool finished = false;
    // FAAC 1.30 returns its first frame on its fourth call.
    static constexpr int kFaacLookaheadCalls = 4;
};
