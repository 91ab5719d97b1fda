#pragma once
#include <neaacdec.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "codecs/aac/Mp4Reader.h"
#include "decoders/PartResampler.h"
#include "engine/CDecoder.h"
#include "engine/ReadingMode.h"
#include "framework/SPendingFrames.h"

struct FaadClose {
    void operator()(void* handle) const { NeAACDecClose(handle); }
};
using FaadHandle = std::unique_ptr<void, FaadClose>;

// AAC through FAAD2, from raw ADTS/ADIF streams or from the first AAC track
// of an MP4-family file, told apart by the "ftyp" box at the start of the
// file, not by the name.
class CDecAac : public CDecoder {
  public:
    // Room for the longest ADTS frame its 13-bit length field can state, so
    // FAAD2 always sees a whole frame; the window holds two.
    static constexpr size_t kMaxFrameBytes = 8191;
    static constexpr size_t kInputBytes = 2 * 8192;

    explicit CDecAac(const char* inputName, ReadingMode reading = ReadingMode::Strict)
        : CDecoder(inputName), reading(reading) {}

    bool Open() override;
    int GetProgress() override;
    int GetDuration() override;
    std::string Describe() const override { return isMp4 ? "MP4 AAC (FAAD2)" : "ADTS AAC (FAAD2)"; }

  protected:
    void Step() override;

  private:
    Status OpenMp4();
    ResultCode OpenRaw();
    // Hands FAAD2 the next frame; false at the end of the input.
    bool DecodeNextFrame(NeAACDecFrameInfo& info, void*& samples);
    // Queues a decoded frame's samples; false for a frame that ends the
    // stream.
    bool TakeFrame(const NeAACDecFrameInfo& info, void* samples);
    // Keeps at least one whole frame (or the rest of the file) unconsumed in
    // the window; the number of unconsumed bytes.
    size_t RefillInput();
    // Extended reading: FAAD2 gives a mono stream two equal channels, in
    // case it carries parametric stereo; the first frame with samples says
    // whether it does, and without it the stream is read as the mono it is.
    void ReadMonoAsMono();
    // A decoded frame's whole frames, as pending frames at the stream's
    // rate and layout.
    bool Keep(const NeAACDecFrameInfo& info, const void* samples);
    // Sets FAAD2's output options on a handle.
    static void Configure(void* handle);
    // The stream's output format, fixed by its first part.
    void SetLayout(uint32_t rate, uint16_t channels);
    // An ADTS frame whose header changes the rate or the channels: FAAD2
    // starts again on it. False when it cannot.
    bool Restart(uint8_t* frame, size_t available);
    // The end of the stream: what the resampler holds, then the end.
    void EndStream();

    ReadingMode reading;
    bool isMp4 = false;
    uint64_t fileSize = 0;
    uint32_t track = 0;
    uint32_t sampleCount = 0;
    uint32_t sampleIndex = 0;
    int32_t durationMs = 0;
    bool streamIsMono = false;    // its configuration states one channel
    bool monoOfTwo = false;       // FAAD2's two channels are given as one
    bool endedAtOpen = false;     // the look at the first frame found the end
    bool firstFrameTaken = false; // a frame with samples has been queued
    bool firstFrameHasPs = false; // and it carried parametric stereo
    bool ended = false;           // the last frame has been decoded
    // The part being decoded: FAAD2's channels for it and, for ADTS, the
    // header fields it was started on.
    unsigned partChannels = 0;
    std::optional<unsigned> partLayout;
    // Extended reading of an MP4 file: decoded frames still to drop as
    // priming, and those still to give (the rest is padding).
    uint64_t skipFrames = 0;
    uint64_t framesLeft = UINT64_MAX;

    // The MP4 reader's bytes: the base's file.
    class InputBytes final : public Mp4ByteSource {
      public:
        explicit InputBytes(CDecAac& owner) : owner(owner) {}
        size_t Read(uint8_t* into, size_t length) override;
        bool Seek(uint64_t position) override;
        int64_t Size() override;

      private:
        CDecAac& owner;
    };

    FaadHandle aacDecoder;
    InputBytes mp4Bytes{*this};
    std::unique_ptr<Mp4Reader> mp4; // reads through mp4Bytes
    std::vector<uint8_t> sample;    // the MP4 sample being decoded
    std::vector<uint8_t> input;     // raw stream window
    size_t inputStart = 0;          // first unconsumed byte of the window
    size_t inputEnd = 0;
    bool inputAtEnd = false;
    uint64_t consumedOffset = 0; // file offset of inputStart
    SPendingFrames pending;      // decoded, not yet taken by the outputs
    // Parts at a rate other than the stream's first are resampled to it.
    std::optional<PartResampler> parts;
    std::vector<float> partLeft, partRight;
};
