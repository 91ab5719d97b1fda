/*
 * Encodes 16-bit PCM to a Windows Media Audio file through the runtime's writer. Open() walks the
 * runtime's WMA codec formats, takes the first one whose rate, channels and bit rate match, builds
 * a one-stream profile from it, hands over the tags, creates the output and attaches a file sink
 * before BeginWriting. Step() fills runtime buffers with interleaved frames and writes each at a
 * running 100-ns time; when a VBR writer answers that it needs preprocessing, every buffer is
 * instead preprocessed and kept for Finish(), which runs the remaining passes, writes the kept
 * buffers and ends the writing.
 */
#include "encoders/CEncWma.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/PcmInterleave.h"
#include "framework/BlockSteps.h"
#include "platform/FileAccess.h"
#include "platform/WideText.h"

namespace {
constexpr QWORD kUnitsPerSecond = 10000000; // 100-ns units
} // namespace

CEncWma::CEncWma(const char* outputName) : CEncoder(outputName) {}

CEncWma::~CEncWma() = default;

// A probe: the && chain stops at the first refusal, and the profile is a stock system one, so no
// codec search and no file are involved.
bool CEncWma::IsAvailable() {
    ComPtr<IWMWriter> probeWriter;
    ComPtr<IWMProfileManager> manager;
    ComPtr<IWMProfile> profile;
    return Succeeded(WMCreateWriter(nullptr, probeWriter.put())) &&
           Succeeded(WMCreateProfileManager(manager.put())) &&
           Succeeded(manager->LoadProfileByID(WMProfile_Audio128Stereo, profile.put())) &&
           Succeeded(probeWriter->SetProfile(profile.get()));
}

void CEncWma::VisitCodecFormats(IWMProfileManager* manager, uint32_t rate, uint16_t channels,
                                bool vbr, const FormatVisit& visit) {
    ComPtr<IWMCodecInfo> info;
    ComPtr<IWMCodecInfo3> info3;
    DWORD codecs = 0;
    if (Failed(manager->QueryInterface(IID_IWMCodecInfo, reinterpret_cast<void**>(info.put()))) ||
        Failed(info.As(IID_IWMCodecInfo3, info3)) ||
        Failed(info3->GetCodecInfoCount(WMMEDIATYPE_Audio, &codecs)))
        return;
    // Set on each codec before its formats are counted, so the listed formats are the ones for
    // this mode; VBR asks for two-pass formats.
    const BOOL vbrSetting = vbr ? 1 : 0;
    const DWORD passes = vbr ? 2 : 1;
    for (DWORD codec = 0; codec < codecs; ++codec) {
        info3->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, codec, g_wszVBREnabled, WMT_TYPE_BOOL,
                                          reinterpret_cast<const BYTE*>(&vbrSetting), 4);
        info3->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, codec, g_wszNumPasses, WMT_TYPE_DWORD,
                                          reinterpret_cast<const BYTE*>(&passes), 4);
        DWORD formats = 0;
        if (Failed(info3->GetCodecFormatCount(WMMEDIATYPE_Audio, codec, &formats)))
            continue;
        for (DWORD f = 0; f < formats; ++f) {
            ComPtr<IWMStreamConfig> config;
            ComPtr<IWMMediaProps> props;
            WAVEFORMATEX wave{};
            if (Failed(info3->GetCodecFormat(WMMEDIATYPE_Audio, codec, f, config.put())) ||
                Failed(config.As(IID_IWMMediaProps, props)) ||
                !ReadWaveMediaType(props.get(), nullptr, &wave))
                continue;
            // A match needs the WMA codec's tag and exactly this channel count, this rate and 16
            // bits; the bit rate passed on is the average byte rate times 8 (16000 bytes/s gives
            // 128000 bit/s). A true from `visit` ends the whole search.
            if (wave.wFormatTag == WAVE_FORMAT_WMAUDIO2 && wave.nChannels == channels &&
                wave.nSamplesPerSec == rate && wave.wBitsPerSample == 16 &&
                visit(config, uint64_t{wave.nAvgBytesPerSec} * 8))
                return;
        }
    }
}

ComPtr<IWMStreamConfig> CEncWma::FindStreamConfig(IWMProfileManager* manager,
                                                  uint64_t target) const {
    ComPtr<IWMStreamConfig> found;
    VisitCodecFormats(manager, format.nSamplesPerSec, format.nChannels, vbr,
                      [&](ComPtr<IWMStreamConfig>& config, uint64_t bitrate) {
                          // Accepts only bit rates within 999 bit/s of the target: for 128000,
                          // formats from 127001 to 128999 match and 127000 does not. The match is
                          // moved out of the walk's own pointer.
                          const auto offBy =
                              static_cast<int64_t>(bitrate) - static_cast<int64_t>(target);
                          if (offBy <= -1000 || offBy >= 1000)
                              return false;
                          found = std::move(config);
                          return true;
                      });
    return found;
}

std::vector<uint32_t> CEncWma::OfferedBitrates(uint32_t rate, uint16_t channels, bool vbr) {
    std::vector<uint32_t> offered;
    ComPtr<IWMProfileManager> manager;
    if (Failed(WMCreateProfileManager(manager.put())))
        return offered;
    VisitCodecFormats(manager.get(), rate, channels, vbr,
                      [&](ComPtr<IWMStreamConfig>&, uint64_t bitrate) {
                          // Rounded to the nearest kbit/s: 64499 gives 64 and 64500 gives 65.
                          // Returning false lets the walk see every format; several formats can
                          // round to the same value, hence the sort and dedupe.
                          offered.push_back(static_cast<uint32_t>((bitrate + 500) / 1000));
                          return false;
                      });
    std::sort(offered.begin(), offered.end());
    offered.erase(std::unique(offered.begin(), offered.end()), offered.end());
    return offered;
}

bool CEncWma::Open(const WmaParams& wma) {
    format = PcmFormat(wma.nSamplesPerSec, wma.nChannels, 16);
    vbr = wma.bVBR != 0;
    // The parameter is in kbit/s; the codec search and the profile take bit/s, so 128 becomes
    // 128000.
    const uint64_t target = uint64_t{wma.nBitrate} * 1000;

    // Everything that can refuse the parameters runs before the output file
    // is created, so a refused start leaves an existing file as it was.
    ComPtr<IWMProfileManager> manager;
    ComPtr<IWMProfile> profile;
    if (Failed(WMCreateProfileManager(manager.put())) ||
        Failed(WMCreateWriter(nullptr, writer.put())) ||
        Failed(manager->CreateEmptyProfile(WMT_VER_9_0, profile.put())))
        return Fail(ResultCode::WmaInitFailed);
    // No format at this rate, channel count and bit rate is a refusal of the conversion, not a
    // runtime failure.
    ComPtr<IWMStreamConfig> config = FindStreamConfig(manager.get(), target);
    if (!config)
        return Fail(ResultCode::ConversionNotPossible);
    config->SetStreamNumber(1);
    // The stream states the requested rate, capped to what a DWORD holds.
    config->SetBitrate(static_cast<DWORD>(std::min<uint64_t>(target, UINT32_MAX)));
    if (Failed(profile->AddStream(config.get())) || Failed(writer->SetProfile(profile.get())) ||
        !SetHeaderAttributes())
        return Fail(ResultCode::WmaInitFailed);

    if (!CreateOutput())
        return false;
    // The runtime writes the file itself, through a name of its own; `file`
    // stays open unwritten, holding the output's lock until the job ends,
    // unless the lock would keep the runtime out too: the runtime's own open
    // then holds the file.
    if (platform::HoldShutsOutReopen())
        CloseOutput();
    if (Failed(WMCreateWriterFileSink(sink.put())))
        return Fail(ResultCode::WmaInitFailed);
    // Characters the narrow name cannot carry are escaped, where tag text at 572 is replaced
    // instead.
    const std::u16string wideName =
        platform::NarrowToWide(fileName, platform::Unconvertible::Escape);
    if (Failed(sink->Open(wideName.c_str())))
        return Fail(ResultCode::CannotAccessOutput);
    // `advanced` is kept as a member so that Finish() can detach the sink again.
    if (Failed(writer.As(IID_IWMWriterAdvanced, advanced)) || Failed(advanced->AddSink(sink.get())))
        return Fail(ResultCode::WmaInitFailed);
    // A runtime without the setting writes the file as it always does.
    ComPtr<IWMWriterAdvanced2> advanced2;
    // Asked only when the caller wants the extended mode, for input 0.
    if (wma.bExtended && Succeeded(writer.As(IID_IWMWriterAdvanced2, advanced2))) {
        const BOOL on = 1;
        advanced2->SetInputSetting(0, g_wszExactLength, WMT_TYPE_BOOL,
                                   reinterpret_cast<const BYTE*>(&on), sizeof on);
    }
    if (Failed(writer->BeginWriting()))
        return Fail(ResultCode::WmaInitFailed);
    // Tells Finish() that EndWriting is still due.
    writing = true;
    return Succeed();
}

bool CEncWma::SetHeaderAttributes() {
    // With no fields and no picture the header interface is never queried.
    if (headerTags.fields.empty() && !headerTags.picture)
        return true;
    ComPtr<IWMHeaderInfo> info;
    return !Failed(writer.As(IID_IWMHeaderInfo, info)) && SetAsfAttributes(*info.get(), headerTags);
}

bool CEncWma::SetAsfAttributes(IWMHeaderInfo& info, const HeaderTags& tags) {
    constexpr auto kText = platform::Unconvertible::Replace;
    for (const auto& [name, value] : tags.fields) {
        const std::u16string attribute = platform::NarrowToWide(name, kText);
        const std::u16string text = platform::NarrowToWide(value, kText);
        // A WMT string's length is a WORD of bytes with the NUL: 32766 characters make 65534 bytes
        // and pass, 32767 make 65536 and are refused.
        const size_t bytes = (text.size() + 1) * sizeof(char16_t); // with its NUL
        if (bytes > UINT16_MAX ||
            Failed(info.SetAttribute(0, attribute.c_str(), WMT_TYPE_STRING,
                                     reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<WORD>(bytes))))
            return false;
    }
    if (const std::optional<HeaderPicture>& shown = tags.picture) {
        std::u16string mime = platform::NarrowToWide(shown->mime, kText);
        std::u16string description;
        if (shown->data.size() > UINT32_MAX)
            return false;
        // The structure only points at the MIME text, the empty description and the picture bytes,
        // so those must outlive the SetAttribute call, which they do as locals and as the tags'
        // own data.
        WM_PICTURE picture{mime.data(), static_cast<BYTE>(shown->type), description.data(),
                           static_cast<DWORD>(shown->data.size()),
                           reinterpret_cast<BYTE*>(const_cast<char*>(shown->data.data()))};
        if (Failed(info.SetAttribute(0, g_wszWMPicture, WMT_TYPE_BINARY,
                                     reinterpret_cast<const BYTE*>(&picture), sizeof picture)))
            return false;
    }
    return true;
}

void CEncWma::Step() {
    const int32_t available = steps::FramesToTake(*this);
    if (available < 1)
        return;
    // At most one runtime sample's worth of frames per step; the rest waits for later steps.
    const int32_t frames = std::min(available, kMaxFrames);
    const DWORD bytes = static_cast<DWORD>(frames) * format.nBlockAlign;
    // The runtime's buffer comes first, so no input is taken that could not
    // be handed on; the samples go straight into it.
    ComPtr<INSSBuffer> sample;
    BYTE* into = nullptr;
    // Without a buffer no frames are read, and the job stops stepping.
    if (Failed(writer->AllocateSample(bytes, sample.put())) || Failed(sample->GetBuffer(&into))) {
        NoteWriteFailure();
        state = Finished;
        return;
    }
    ReadInterleavedPcm(in.left, in.right, this, frames, 16, into);
    sample->SetLength(bytes);

    // When the writer first refuses a plain write for want of preprocessing, this same sample
    // falls through to Keep() below, so it is preprocessed and kept rather than dropped.
    if (!multiPass) {
        const HRESULT written = writer->WriteSample(0, sampleTime, 0, sample.get());
        if (vbr && written == NS_E_NEEDS_PREPROCESSING) {
            if (!EnterMultiPass()) {
                NoteWriteFailure();
                state = Finished;
                return;
            }
        } else if (Failed(written)) {
            NoteWriteFailure();
        }
    }
    if (multiPass)
        Keep(std::move(sample));
    // The time advances by the buffer's duration: 4096 stereo frames are 16384 bytes, and at
    // 176400 bytes/s that is 16384 × 10000000 / 176400 = 928798 units.
    sampleTime += QWORD{bytes} * kUnitsPerSecond / format.nAvgBytesPerSec;
}

bool CEncWma::EnterMultiPass() {
    // Set before the queries, so a failed switch still stops all plain writes while Finish() skips
    // the passes for a missing preprocess interface.
    multiPass = true;
    // The writer's largest pass count is used, and the first pass begins here so that Keep() can
    // feed it as samples arrive.
    return Succeeded(writer.As(IID_IWMWriterPreprocess, preprocess)) &&
           Succeeded(preprocess->GetMaxPreprocessingPasses(0, 0, &passCount)) &&
           Succeeded(preprocess->SetNumPreprocessingPasses(0, 0, passCount)) &&
           Succeeded(preprocess->BeginPreprocessingPass(0, 0));
}

void CEncWma::Keep(ComPtr<INSSBuffer> sample) {
    // The sample is kept even when its preprocessing failed, so later passes and the final write
    // still see the full sequence of times.
    if (Failed(preprocess->PreprocessSample(0, sampleTime, 0, sample.get())))
        NoteWriteFailure();
    kept.push_back({sampleTime, std::move(sample)});
}

void CEncWma::Finish() {
    // Writing ends exactly once.
    if (!writing)
        return;
    writing = false;
    if (multiPass && preprocess) {
        // The first pass ends here; each later pass replays every kept sample. Each `&& passed`
        // comes after the call, so a failure never skips the remaining calls.
        bool passed = Succeeded(preprocess->EndPreprocessingPass(0, 0));
        for (DWORD pass = 1; pass < passCount; ++pass) {
            passed = Succeeded(preprocess->BeginPreprocessingPass(0, 0)) && passed;
            for (const KeptSample& k : kept)
                passed =
                    Succeeded(preprocess->PreprocessSample(0, k.time, 0, k.sample.get())) && passed;
            passed = Succeeded(preprocess->EndPreprocessingPass(0, 0)) && passed;
        }
        for (KeptSample& k : kept) {
            passed = Succeeded(writer->WriteSample(0, k.time, 0, k.sample.get())) && passed;
            // Each buffer is released once written, rather than all only after the loop.
            k.sample.reset();
        }
        kept.clear();
        if (!passed)
            NoteWriteFailure();
    }
    // Runs in both modes and after any failure, since `writing` shows that BeginWriting succeeded.
    if (Failed(writer->EndWriting()))
        NoteWriteFailure();
    advanced->RemoveSink(sink.get());
}
