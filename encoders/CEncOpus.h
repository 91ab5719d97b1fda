#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <opus/opusenc.h>

#include "engine/CEncoder.h"

struct OpusParams {
    uint32_t nSamplesPerSec; // any; libopusenc resamples to Opus's 48 kHz itself
    uint16_t nChannels;
    uint32_t nBitrate; // kbit/s, 6 .. 510; 0: 96 for stereo, 64 for mono
};

struct OpusEncoderDeleter {
    void operator()(OggOpusEnc* encoder) const { ope_encoder_destroy(encoder); }
};
struct OpusCommentsDeleter {
    void operator()(OggOpusComments* comments) const { ope_comments_destroy(comments); }
};

// Ogg Opus through libopusenc (variable bit rate, its default), writing
// through our own output. libopusenc sets the pre-skip and the last page's
// granule position, so decoders give back exactly the input's length;
// Finish() drains it, which writes that last page: a stopped conversion is
// a whole stream too.
class CEncOpus : public CEncoder {
  public:
    static constexpr uint32_t kDefaultStereoKbps = 96;
    static constexpr uint32_t kDefaultMonoKbps = 64;

    // The only rate Opus codes at; the stream's header notes the input's.
    static constexpr uint32_t kCodedRate = 48000;
    static constexpr uint16_t kMostChannels = 8;

    explicit CEncOpus(const char* outputName) : CEncoder(outputName) {}

    bool Open(const OpusParams& params);
    void Step() override;
    void Finish() override;

  private:
    static int Write(void* self, const unsigned char* bytes, opus_int32 count);
    static int Close(void*) { return 0; } // the output is ours to close

    std::unique_ptr<OggOpusComments, OpusCommentsDeleter> comments;
    std::unique_ptr<OggOpusEnc, OpusEncoderDeleter> encoder;
    std::vector<float> planar;
    std::vector<float> interleaved;
    bool encoding = false; // created and not drained yet
};
