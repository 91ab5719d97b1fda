#pragma once
#include <cstdint>

#include "ffmpeg/FfmpegHandles.h"
#include "platform/ComObject.h"
#include "platform/WindowsMedia.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace ffmpeg {

struct ResamplerFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
using Resampler = std::unique_ptr<SwrContext, ResamplerFree>;

} // namespace ffmpeg

// Reads an ASF file with FFmpeg's demuxer and decodes its first audio
// stream (output 0) to 16-bit PCM at the stream's rate and channel count,
// one decoded frame per sample.
class CWmSyncReader final : public ComObject<IWMSyncReader, IWMHeaderInfo> {
  public:
    static CWmSyncReader* Create();

    HRESULT Open(const WCHAR* fileName) override;
    HRESULT Close() override;
    HRESULT SetReadStreamSamples(WORD streamNumber, BOOL compressed) override;
    HRESULT GetOutputFormatCount(DWORD output, DWORD* count) override;
    HRESULT GetOutputFormat(DWORD output, DWORD index, IWMOutputMediaProps** props) override;
    HRESULT GetNextSample(WORD streamNumber, INSSBuffer** sample, QWORD* sampleTime,
                          QWORD* duration, DWORD* flags, DWORD* output,
                          WORD* streamNumberOut) override;

    HRESULT GetAttributeByName(WORD* streamNumber, const WCHAR* name, WMT_ATTR_DATATYPE* type,
                               BYTE* value, WORD* length) override;
    // A reader changes no file: E_NOTIMPL.
    HRESULT SetAttribute(WORD streamNumber, const WCHAR* name, WMT_ATTR_DATATYPE type,
                         const BYTE* value, WORD length) override;

  private:
    CWmSyncReader() = default;
    ~CWmSyncReader() override = default;

    void OpenDecoder();
    // The file properties' play duration less the preroll, in 100-ns units,
    // read from the header the demuxer has just read; negative when absent.
    int64_t StatedDurationHns();
    // The decoded frame as PCM of the output format.
    HRESULT MakeSample(INSSBuffer** sample, QWORD* sampleTime, QWORD* duration);
    bool PrepareResampler(const AVFrame& decoded);

    ffmpeg::InputFormat input;
    ffmpeg::Codec decoder;
    ffmpeg::Frame frame;
    ffmpeg::Packet packet;
    ffmpeg::Resampler resampler;
    int audioStream = -1;     // the stream behind output 0
    WAVEFORMATEX pcm{};       // output 0's one format; no channels when none
    int64_t durationHns = -1; // unknown while negative
    int64_t exactHns = -1;    // the header's own statement, when it is the duration
    uint64_t framesDelivered = 0;
    bool draining = false; // the demuxer is done, the decoder gives its last
    bool ended = false;
    // What the resampler was built for.
    int resamplerFormat = -1;
    int resamplerRate = 0;
    int resamplerChannels = 0;
};
