#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "ffmpeg/FfmpegHandles.h"
#include "platform/ComObject.h"
#include "platform/WindowsMedia.h"
#include "wmruntime/AsfHeaderAttributes.h"
#include "wmruntime/CWmStreamConfig.h"
#include "wmruntime/CWmWriterFileSink.h"

// Encodes 16-bit PCM with FFmpeg's WMA (version 2) encoder into one file
// sink. The encoder is constant-bitrate only: a VBR stream is encoded at its
// average bit rate, after the preprocessing passes it asks for have run
// over the same input. The attributes set before BeginWriting go into the
// file's header.
class CWmWriter final
    : public ComObject<IWMWriter, IWMWriterAdvanced2, IWMWriterPreprocess, IWMHeaderInfo> {
  public:
    static CWmWriter* Create();

    HRESULT SetProfile(IWMProfile* profile) override;
    HRESULT BeginWriting() override;
    HRESULT AllocateSample(DWORD size, INSSBuffer** sample) override;
    HRESULT WriteSample(DWORD input, QWORD sampleTime, DWORD flags, INSSBuffer* sample) override;
    HRESULT EndWriting() override;

    HRESULT AddSink(IWMWriterSink* sink) override;
    HRESULT RemoveSink(IWMWriterSink* sink) override;
    HRESULT SetInputSetting(DWORD input, const WCHAR* name, WMT_ATTR_DATATYPE type,
                            const BYTE* value, WORD length) override;

    HRESULT GetMaxPreprocessingPasses(DWORD input, DWORD flags, DWORD* passes) override;
    HRESULT SetNumPreprocessingPasses(DWORD input, DWORD flags, DWORD passes) override;
    HRESULT BeginPreprocessingPass(DWORD input, DWORD flags) override;
    HRESULT PreprocessSample(DWORD input, QWORD sampleTime, DWORD flags,
                             INSSBuffer* sample) override;
    HRESULT EndPreprocessingPass(DWORD input, DWORD flags) override;

    // The writer keeps the attributes for the file; it answers none back
    // (E_NOTIMPL).
    HRESULT GetAttributeByName(WORD* streamNumber, const WCHAR* name, WMT_ATTR_DATATYPE* type,
                               BYTE* value, WORD* length) override;
    HRESULT SetAttribute(WORD streamNumber, const WCHAR* name, WMT_ATTR_DATATYPE type,
                         const BYTE* value, WORD length) override;

  private:
    CWmWriter() = default;
    ~CWmWriter() override = default;

    bool NeedsPreprocessing() const { return stream && stream->vbr && stream->passes > 1; }
    // The sample's PCM bytes when they are whole frames of the input format.
    HRESULT SampleBytes(INSSBuffer* sample, BYTE** bytes, DWORD* length) const;
    HRESULT Encode(const BYTE* pcm, DWORD frames);
    // Queues that many frames of silence for the encoder.
    HRESULT QueueSilence(int frames);
    HRESULT EncodeFrame(int frames); // from the queue; 0 flushes the encoder

    std::optional<WmStreamSettings> stream;
    ffmpeg::Codec encoder;
    ffmpeg::AudioFifo queue; // planar float, whole encoder frames taken out
    ffmpeg::Frame frame;
    ffmpeg::Packet packet;
    std::vector<float> planar; // one sample's channels, one after the other
    ComPtr<IWMWriterFileSink> sinkHolder;
    CWmWriterFileSink* sink = nullptr; // the held sink's implementation
    bool writing = false;
    HRESULT writeFailure = S_OK; // the sink's first failed write
    int64_t framesQueued = 0;
    bool exactLength = false;             // g_wszExactLength
    int64_t inputFrames = 0;              // the caller's frames, without priming or padding
    std::vector<AsfAttribute> attributes; // in the order first set
    // Preprocessing.
    DWORD passesSet = 0;
    DWORD passesDone = 0;
    bool inPass = false;
    uint64_t passBytes = 0;
    uint64_t firstPassBytes = 0;
};
