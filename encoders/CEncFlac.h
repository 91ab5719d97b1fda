#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include "engine/CEncoder.h"

struct FlacParams {
    uint32_t nSamplesPerSec;
    uint16_t nChannels;
    uint16_t wBitsPerSample; // kWidths, or 8, written as 16
    int32_t nLevel;          // libFLAC's compression level, 0 .. 8
};

struct FlacEncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
struct FlacMetadataDeleter {
    void operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }
};

// Native FLAC through libFLAC's stream encoder, writing through our own
// output. Finish() ends the stream: libFLAC seeks back and fills in the
// STREAMINFO's MD5 and sample count and the seek table, so a stopped
// conversion is a whole file that counts what it holds.
class CEncFlac : public CEncoder {
  public:
    // The widths it writes; 8 bits are written as 16.
    static constexpr uint16_t kWidths[] = {16, 24};
    // Seek points every this many seconds, for up to kSeekPoints of them;
    // the points a shorter file does not reach become placeholders.
    static constexpr uint32_t kSeekSpacingSeconds = 10;
    static constexpr uint32_t kSeekPoints = 360;

    static constexpr uint16_t kMostChannels = 8;

    explicit CEncFlac(const char* outputName) : CEncoder(outputName) {}

    bool Open(const FlacParams& params);
    void Step() override;
    void Finish() override;

  private:
    // The VORBIS_COMMENT and PICTURE blocks of the header's tags, each
    // appended to `blocks` when there is one; false when libFLAC refuses.
    bool MakeTagBlocks(std::vector<FLAC__StreamMetadata*>& blocks);
    static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte* bytes,
                                                size_t count, uint32_t, uint32_t, void* self);
    static FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                              void* self);
    static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                              void* self);

    // Declared before the encoder, which reads the seek table until it is
    // deleted.
    std::unique_ptr<FLAC__StreamMetadata, FlacMetadataDeleter> seekTable;
    // The header's tags and picture; null when there are none.
    std::unique_ptr<FLAC__StreamMetadata, FlacMetadataDeleter> comments;
    std::unique_ptr<FLAC__StreamMetadata, FlacMetadataDeleter> picture;
    std::unique_ptr<FLAC__StreamEncoder, FlacEncoderDeleter> encoder;
    std::array<std::vector<FLAC__int32>, kMaxChannels> channelSamples; // one step of each channel
    uint64_t framesGiven = 0;
    bool encoding = false; // initialised and not finished yet
};
