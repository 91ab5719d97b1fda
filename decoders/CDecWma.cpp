#include "decoders/CDecWma.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"
#include "platform/WideText.h"

bool CDecWma::IsAvailable() {
    ComPtr<IWMSyncReader> probe;
    return Succeeded(WMCreateSyncReader(nullptr, WMT_RIGHT_PLAYBACK, probe.put()));
}

bool CDecWma::Open() {
    // Once the runtime has refused a file, asking again cannot do better.
    return OpenOnce([this] { return OpenReader(); }, 1, 15);
}

int CDecWma::OpenReader() {
    if (Failed(WMCreateSyncReader(nullptr, WMT_RIGHT_PLAYBACK, reader.put())))
        return 15;
    // The reader opens the file itself.
    file.reset();
    // Escaped, so a name that is not valid UTF-8 still names the same file.
    const std::u16string wideName =
        platform::NarrowToWide(fileName, platform::Unconvertible::Escape);
    if (Failed(reader->Open(wideName.c_str())))
        return 1;
    if (Failed(reader->SetReadStreamSamples(1, 0)))
        return 15;

    DWORD count = 0;
    if (Failed(reader->GetOutputFormatCount(0, &count)))
        count = 0;
    bool found = false;
    for (DWORD i = 0; i < count && !found; ++i) {
        ComPtr<IWMOutputMediaProps> props;
        GUID subtype{};
        WAVEFORMATEX wave{};
        if (Failed(reader->GetOutputFormat(0, i, props.put())) ||
            !ReadWaveMediaType(props.get(), &subtype, &wave) || subtype != WMMEDIASUBTYPE_PCM)
            continue;
        // The reader's output settings stay as they are: samples arrive in
        // this format.
        format = PcmFormat(wave.nSamplesPerSec, wave.nChannels, wave.wBitsPerSample);
        found = true;
    }
    if (!found)
        return 3;

    ComPtr<IWMHeaderInfo> header;
    if (Succeeded(reader.As(IID_IWMHeaderInfo, header))) {
        WORD stream = 0;
        WMT_ATTR_DATATYPE type = WMT_TYPE_QWORD;
        QWORD value = 0;
        WORD length = sizeof value;
        header->GetAttributeByName(&stream, g_wszWMDuration, &type, reinterpret_cast<BYTE*>(&value),
                                   &length);
        durationMs = DurationMsToInt(static_cast<double>(value / 10000));
    }
    return 0;
}

void CDecWma::Process() {
    if (!reader) {
        steps::FinishProducer(*this, outLeft, outRight);
        return;
    }
    const int32_t free = steps::FramesWanted(outLeft, outRight);
    if (free < 1)
        return;
    if (bufferRead < bufferCount) {
        WritePending(free);
        return;
    }
    ComPtr<INSSBuffer> sample;
    QWORD time = 0;
    QWORD duration = 0;
    DWORD flags = 0;
    DWORD output = 0;
    const HRESULT result =
        reader->GetNextSample(0, sample.put(), &time, &duration, &flags, &output, nullptr);
    if (result == NS_E_NO_MORE_SAMPLES) {
        steps::FinishProducer(*this, outLeft, outRight);
        return;
    }
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (Failed(result) || !sample || Failed(sample->GetBufferAndLength(&bytes, &length))) {
        // A bad stretch of the file: the next step reads on, but a reader
        // that fails every time ends the stream.
        if (++readErrorsInARow > kMaxReadErrorsInARow)
            steps::FinishProducer(*this, outLeft, outRight);
        return;
    }
    readErrorsInARow = 0;
    sampleBuffer.assign(bytes, bytes + length);
    sample.reset();
    bufferRead = 0;
    bufferCount = format.wBitsPerSample == 8 ? length : length / 2;
    WritePending(free);
    positionMs = static_cast<int32_t>(std::min<QWORD>((time + duration) / 10000, INT32_MAX));
}

void CDecWma::WritePending(int32_t free) {
    const uint32_t channels = IsStereo() ? 2 : 1;
    const uint32_t frames =
        std::min<uint32_t>(static_cast<uint32_t>(free), (bufferCount - bufferRead) / channels);
    const uint8_t* bytes = sampleBuffer.data();
    const uint32_t first = bufferRead;
    const bool eightBit = format.wBitsPerSample == 8;
    auto valueAt = [&](uint32_t index) {
        if (eightBit)
            return Pcm8ToFloat(bytes[index]);
        int16_t value;
        std::memcpy(&value, bytes + 2 * static_cast<size_t>(index), sizeof value);
        return Pcm16ToFloat(value);
    };
    const auto n = static_cast<int32_t>(frames);
    steps::Produce(outLeft, n, [&](int32_t i) { return valueAt(first + channels * i); });
    if (outRight)
        steps::Produce(outRight, n, [&](int32_t i) { return valueAt(first + channels * i + 1); });
    bufferRead += frames * channels;
    // A value left over from an odd-sized stereo sample can never make a
    // frame; holding it would stall the decoder.
    if (bufferCount - bufferRead < channels)
        bufferRead = bufferCount;
}

int CDecWma::GetProgress() {
    // A file that states no duration has no percentage to report.
    if (durationMs <= 0)
        return 0;
    return static_cast<int>(static_cast<double>(positionMs) / durationMs * 100.0);
}

int CDecWma::GetDuration() { return EnsureOpened() ? durationMs : 0; }
