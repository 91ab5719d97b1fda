#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/CEncoder.h"
#include "framework/BlockSteps.h"
#include "platform/WindowsMedia.h"

// Parameter record packed by ConvertToWma.
struct WmaParams {
    uint32_t nSamplesPerSec;
    uint16_t nChannels;
    uint32_t nBitrate; // kbit/s
    int16_t bVBR;      // non-zero for VBR
    // The control's extended mode: the file's first sample and length are
    // the input's exactly (the runtime primes the codec and states the
    // length in the header).
    uint8_t bExtended = 0;
};

// Windows Media Audio through the runtime's writer, with a one-stream
// profile whose codec format matches channels, rate, 16 bits and the bit
// rate. When the writer wants preprocessing passes first (two-pass VBR),
// every sample is kept in memory, preprocessed as it arrives, and the
// remaining passes and all the writing happen in Finish().
class CEncWma : public CEncoder {
  public:
    // Frames per runtime sample at most: the size every producer requests.
    static constexpr int32_t kMaxFrames = steps::kBufferRequest;

    explicit CEncWma(const char* outputName);
    ~CEncWma() override;

    bool Open(const WmaParams& params);
    void Step() override;
    void Finish() override;
    // Whether the runtime can make a writer for its system profile; touches
    // no file.
    virtual bool IsAvailable();
    // The bit rates in kbit/s, rising, the runtime's WMA codec offers for
    // this rate and these channels (16-bit, CBR or VBR); empty when it
    // offers none or is absent.
    static std::vector<uint32_t> OfferedBitrates(uint32_t rate, uint16_t channels, bool vbr);

    // Whether the writer refused plain writes and the samples went through
    // the preprocessing passes.
    bool InMultiPassMode() const { return multiPass; }

  private:
    struct KeptSample {
        QWORD time;
        ComPtr<INSSBuffer> sample;
    };

    // Calls `visit` with each 16-bit WMA codec format of this rate and these
    // channels and its bit rate in bit/s, until it returns true.
    using FormatVisit = std::function<bool(ComPtr<IWMStreamConfig>& config, uint64_t bitrate)>;
    static void VisitCodecFormats(IWMProfileManager* manager, uint32_t rate, uint16_t channels,
                                  bool vbr, const FormatVisit& visit);
    // Returns the first codec format that matches, or null.
    ComPtr<IWMStreamConfig> FindStreamConfig(IWMProfileManager* manager, uint64_t target) const;
    // Hands the header tags to the writer as the file's attributes.
    bool SetHeaderAttributes();

  public:
    // The tags as a writer's header attributes: each field a string, the
    // cover a WM/Picture. False at the first the writer refuses.
    static bool SetAsfAttributes(IWMHeaderInfo& info, const HeaderTags& tags);

  private:
    bool EnterMultiPass();
    void Keep(ComPtr<INSSBuffer> sample);

    // Released in reverse order: sink, advanced, preprocessor, writer.
    ComPtr<IWMWriter> writer;
    ComPtr<IWMWriterPreprocess> preprocess;
    ComPtr<IWMWriterAdvanced> advanced;
    ComPtr<IWMWriterFileSink> sink;
    bool vbr = false;
    bool writing = false; // BeginWriting succeeded and EndWriting has not run
    QWORD sampleTime = 0; // 100-ns units
    bool multiPass = false;
    DWORD passCount = 0;
    std::vector<KeptSample> kept;
};
