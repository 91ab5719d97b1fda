#pragma once
#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <memory>

#include "engine/CDecoder.h"
#include "framework/SPendingFrames.h"

struct FlacDecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

// FLAC through libFLAC, read over the decoder's own file stream, for
// extended reading. One or two channels; a file with more is left to the
// FFmpeg decoder, as before.
class CDecFlac : public CDecoder {
  public:
    explicit CDecFlac(const char* inputName) : CDecoder(inputName) {}

    void Step() override;
    bool Open() override;
    int GetProgress() override;
    int GetDuration() override;
    std::string Describe() const override { return "FLAC (libFLAC)"; }
    std::optional<uint64_t> ExactFrames() const override {
        return totalFrames ? std::optional<uint64_t>(totalFrames) : std::nullopt;
    }

  private:
    static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte bytes[],
                                              size_t* count, void* self);
    static FLAC__StreamDecoderSeekStatus Seek(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                              void* self);
    static FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                              void* self);
    static FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                  void* self);
    static FLAC__bool AtEnd(const FLAC__StreamDecoder*, void* self);
    static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*,
                                                const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* self);
    static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self);
    static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    std::unique_ptr<FLAC__StreamDecoder, FlacDecoderDeleter> decoder;
    SPendingFrames pending; // decoded, not yet taken by the outputs
    uint64_t fileSize = 0;
    uint64_t totalFrames = 0; // 0: the stream info does not say
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t bits = 0;
    int failuresInARow = 0;
    uint64_t framesGiven = 0; // decoded into the outputs or the pending frames
};
