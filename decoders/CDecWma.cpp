#include "decoders/CDecWma.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"
#include "platform/WideText.h"

namespace {
constexpr QWORD kUnitsPerSecond = 10000000; // 100-ns units
} // namespace

bool CDecWma::IsAvailable() {
    ComPtr<IWMSyncReader> probe;
    return Succeeded(WMCreateSyncReader(nullptr, WMT_RIGHT_PLAYBACK, probe.put()));
}

bool CDecWma::Open() {
    // Once the runtime has refused a file, asking again cannot do better.
    return OpenOnce([this] { return OpenReader(); }, ResultCode::CannotAccessInput,
                    ResultCode::WmaInitFailed);
}

void CDecWma::ReadFrom(ComPtr<IWMSyncReader> source, const WAVEFORMATEX& pcm,
                       int32_t statedMs, uint64_t framesStated) {
    reader = std::move(source);
    format = pcm;
    durationMs = statedMs;
    framesLeft = framesStated;
    pending.SetStereo(IsStereo());
    MarkOpened();
}

ResultCode CDecWma::OpenReader() {
    if (Failed(WMCreateSyncReader(nullptr, WMT_RIGHT_PLAYBACK, reader.put())))
        return ResultCode::WmaInitFailed;
    // The reader opens the file itself.
    file.reset();
    // Escaped, so a name that is not valid UTF-8 still names the same file.
    const std::u16string wideName =
        platform::NarrowToWide(fileName, platform::Unconvertible::Escape);
    if (Failed(reader->Open(wideName.c_str())))
        return ResultCode::CannotAccessInput;
    if (Failed(reader->SetReadStreamSamples(1, 0)))
        return ResultCode::WmaInitFailed;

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
        return ResultCode::InvalidHeader;
    pending.SetStereo(IsStereo());

    ComPtr<IWMHeaderInfo> header;
    if (Succeeded(reader.As(IID_IWMHeaderInfo, header))) {
        WORD stream = 0;
        WMT_ATTR_DATATYPE type = WMT_TYPE_QWORD;
        QWORD value = 0;
        WORD length = sizeof value;
        header->GetAttributeByName(&stream, g_wszWMDuration, &type, reinterpret_cast<BYTE*>(&value),
                                   &length);
        durationMs = DurationMsToInt(static_cast<double>(value / 10000));
        // Only a length the header states, never an estimate: the nearest
        // frame, since 100-ns units fall between frames.
        QWORD exact = 0;
        length = sizeof exact;
        if (reading == ReadingMode::Extended &&
            Succeeded(header->GetAttributeByName(&stream, g_wszExactDuration, &type,
                                                 reinterpret_cast<BYTE*>(&exact), &length)))
            framesLeft = exact / kUnitsPerSecond * format.nSamplesPerSec +
                         (exact % kUnitsPerSecond * format.nSamplesPerSec + kUnitsPerSecond / 2) /
                             kUnitsPerSecond;
    }
    return ResultCode::Success;
}

void CDecWma::Step() {
    if (pending.StepSpent(out))
        return;
    if (framesLeft == 0) {
        steps::FinishProducer(*this);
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
        steps::FinishProducer(*this);
        return;
    }
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (Failed(result) || !sample || Failed(sample->GetBufferAndLength(&bytes, &length))) {
        // A bad stretch of the file: the next step reads on, but a reader
        // that fails every time ends the stream.
        if (++readErrorsInARow > kMaxReadErrorsInARow)
            steps::FinishProducer(*this);
        return;
    }
    readErrorsInARow = 0;
    Keep(bytes, length);
    pending.Drain(out);
    positionMs = static_cast<int32_t>(std::min<QWORD>((time + duration) / 10000, INT32_MAX));
}

void CDecWma::Keep(const BYTE* bytes, DWORD length) {
    const bool eightBit = format.wBitsPerSample == 8;
    const uint32_t channels = IsStereo() ? 2 : 1;
    // A value left over from an odd-sized sample can never make a frame.
    const auto frames = static_cast<uint32_t>(
        std::min<uint64_t>((eightBit ? length : length / 2) / channels, framesLeft));
    framesLeft -= frames;
    auto valueAt = [&](uint32_t index) {
        if (eightBit)
            return Pcm8ToFloat(bytes[index]);
        int16_t value;
        std::memcpy(&value, bytes + 2 * static_cast<size_t>(index), sizeof value);
        return Pcm16ToFloat(value);
    };
    pending.Append(static_cast<int32_t>(frames), [&](float* left, float* right, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            left[i] = valueAt(channels * static_cast<uint32_t>(i));
            if (right)
                right[i] = valueAt(channels * static_cast<uint32_t>(i) + 1);
        }
    });
}

int CDecWma::GetProgress() {
    // A file that states no duration has no percentage to report.
    if (durationMs <= 0)
        return 0;
    return static_cast<int>(static_cast<double>(positionMs) / durationMs * 100.0);
}

int CDecWma::GetDuration() { return EnsureOpened() ? durationMs : 0; }
