/*
 * Puts the program's own COM objects in front of the system's Windows Media runtime, whose four
 * creation functions are looked up in wmvcore.dll once per process. Each Create function calls the
 * system's function, and HandWrapped adopts the new reference into a wrapper (SyncReader,
 * ProfileManager, Writer or WriterFileSink). The wrappers' methods forward to the held system
 * object and wrap any system object they hand out (Buffer, MediaProps, Profile, StreamConfig).
 * When such a wrapper comes back as an argument, Inner unwraps it into the system object; anything
 * else gets E_INVALIDARG. Secondary interfaces are asked from the held object anew on each call,
 * and CanServe runs the encoder's chain of calls to say whether the runtime works.
 */
#include "platform/win32/SystemWindowsMedia.h"

#include <cstdio>
#include <new>

#include "platform/ComObject.h"
#include "platform/DynamicLibrary.h"
#include "platform/win32/WmvcoreInterfaces.h"

namespace system_wm {

namespace {

// Null for each export that was not found. complete() is true only when all four are present, but
// each Create function checks only its own pointer, so some can work while others are missing.
struct Entries {
    wmvcore::CreateSyncReaderFunction* createSyncReader = nullptr;
    wmvcore::CreateProfileManagerFunction* createProfileManager = nullptr;
    wmvcore::CreateWriterFunction* createWriter = nullptr;
    wmvcore::CreateWriterFileSinkFunction* createWriterFileSink = nullptr;
    bool complete() const {
        return createSyncReader && createProfileManager && createWriter && createWriterFileSink;
    }
};

template <class Function> Function* Entry(platform::HMODULE library, const char* name) {
    return reinterpret_cast<Function*>(platform::GetProcAddress(library, name));
}

// Loaded once and never freed: the objects it made may outlive any user.
const Entries& Loaded() {
    // A static local, so it is set up once even with several threads. A missing library leaves all
    // four null for the rest of the process, with no second attempt.
    static const Entries entries = [] {
        Entries found;
        platform::HMODULE library = platform::LoadSystemLibrary("wmvcore.dll");
        if (!library)
            return found;
        found.createSyncReader =
            Entry<wmvcore::CreateSyncReaderFunction>(library, "WMCreateSyncReader");
        found.createProfileManager =
            Entry<wmvcore::CreateProfileManagerFunction>(library, "WMCreateProfileManager");
        found.createWriter = Entry<wmvcore::CreateWriterFunction>(library, "WMCreateWriter");
        found.createWriterFileSink =
            Entry<wmvcore::CreateWriterFileSinkFunction>(library, "WMCreateWriterFileSink");
        return found;
    }();
    return entries;
}

// Asks object for iid, with the new reference going through into.put(). A null object gives
// E_POINTER and leaves into alone.
template <class System> HRESULT Ask(IUnknown* object, REFIID iid, ComPtr<System>& into) {
    return object ? object->QueryInterface(iid, reinterpret_cast<void**>(into.put())) : E_POINTER;
}

// Our objects each hold one reference to the system's object they stand
// for; one of ours handed back to us gives that object again. RTTI tells
// ours from a caller's own, which the system would not know.
template <class Ours, class Theirs> Theirs* Inner(Theirs* (Ours::*get)() const, IUnknown* given) {
    // A null or foreign object makes the cast give null, which every caller turns into
    // E_INVALIDARG.
    auto* ours = dynamic_cast<Ours*>(given);
    return ours ? (ours->*get)() : nullptr;
}

// All five methods forward unchanged, so GetBuffer hands out the system buffer's own memory.
// System() lets WriteSample and PreprocessSample give that buffer back to the system writer.
class Buffer final : public ComObject<INSSBuffer> {
  public:
    static Buffer* Wrap(wmvcore::INSSBuffer* adopted) {
        return new (std::nothrow) Buffer(ComPtr<wmvcore::INSSBuffer>(adopted));
    }
    wmvcore::INSSBuffer* System() const { return inner.get(); }

    HRESULT GetLength(DWORD* length) override { return inner->GetLength(length); }
    HRESULT SetLength(DWORD length) override { return inner->SetLength(length); }
    HRESULT GetMaxLength(DWORD* length) override { return inner->GetMaxLength(length); }
    HRESULT GetBuffer(BYTE** buffer) override { return inner->GetBuffer(buffer); }
    HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) override {
        return inner->GetBufferAndLength(buffer, length);
    }

  private:
    // The constructor and destructor are private, so Buffer objects are made only through Wrap.
    explicit Buffer(ComPtr<wmvcore::INSSBuffer> held) : inner(std::move(held)) {}
    ~Buffer() override = default;
    ComPtr<wmvcore::INSSBuffer> inner;
};

// A new system object's reference, wrapped into one of ours for `out`.
// `theirs` is the variable the call filled, taken by reference: read by
// value, it could be read before the call (the arguments' order is open).
template <class Wrapper, class Interface, class Theirs>
HRESULT HandWrapped(HRESULT made, Theirs* const& theirs, Interface** out) {
    // A success that yields no object is reported as E_FAIL. On a failure that still yielded an
    // object, that reference is released here. Example: made is S_OK and theirs is null, so the
    // result is E_FAIL.
    if (Failed(made) || !theirs) {
        if (theirs)
            theirs->Release();
        return Failed(made) ? made : E_FAIL;
    }
    // HandNew gets the wrapper built around the reference just checked.
    return HandNew(Wrapper::Wrap(theirs), out);
}

// Null for any buffer that this file did not make, such as a caller's own INSSBuffer.
wmvcore::INSSBuffer* SystemBuffer(INSSBuffer* sample) {
    return Inner(&Buffer::System, static_cast<IUnknown*>(sample));
}

// Handed out by SyncReader::GetOutputFormat. It presents IWMOutputMediaProps over the system's
// IWMMediaProps and forwards only the two type queries.
class MediaProps final : public ComObject<IWMOutputMediaProps> {
  public:
    static MediaProps* Wrap(wmvcore::IWMMediaProps* adopted) {
        return new (std::nothrow) MediaProps(ComPtr<wmvcore::IWMMediaProps>(adopted));
    }
    HRESULT GetType(GUID* type) override { return inner->GetType(type); }
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override {
        return inner->GetMediaType(type, size);
    }

  private:
    explicit MediaProps(ComPtr<wmvcore::IWMMediaProps> held) : inner(std::move(held)) {}
    ~MediaProps() override = default;
    ComPtr<wmvcore::IWMMediaProps> inner;
};

// The header interface is not held. It is asked from the system reader on each attribute call and
// released when that call returns.
class SyncReader final : public ComObject<IWMSyncReader, IWMHeaderInfo> {
  public:
    static SyncReader* Wrap(wmvcore::IWMSyncReader* adopted) {
        return new (std::nothrow) SyncReader(ComPtr<wmvcore::IWMSyncReader>(adopted));
    }

    HRESULT Open(const WCHAR* fileName) override { return inner->Open(fileName); }
    HRESULT Close() override { return inner->Close(); }
    HRESULT SetReadStreamSamples(WORD streamNumber, BOOL compressed) override {
        return inner->SetReadStreamSamples(streamNumber, compressed);
    }
    HRESULT GetOutputFormatCount(DWORD output, DWORD* count) override {
        return inner->GetOutputFormatCount(output, count);
    }
    HRESULT GetOutputFormat(DWORD output, DWORD index, IWMOutputMediaProps** props) override {
        // The out pointer is cleared first, so a caller finds null after any failure.
        if (props)
            *props = nullptr;
        wmvcore::IWMMediaProps* theirs = nullptr;
        return HandWrapped<MediaProps>(inner->GetOutputFormat(output, index, &theirs), theirs,
                                       props);
    }
    HRESULT GetNextSample(WORD streamNumber, INSSBuffer** sample, QWORD* sampleTime,
                          QWORD* duration, DWORD* flags, DWORD* output,
                          WORD* streamNumberOut) override {
        // Unlike the other getters, a null sample pointer is refused before the system is called.
        if (!sample)
            return E_POINTER;
        *sample = nullptr;
        wmvcore::INSSBuffer* theirs = nullptr;
        return HandWrapped<Buffer>(inner->GetNextSample(streamNumber, &theirs, sampleTime,
                                                        duration, flags, output, streamNumberOut),
                                   theirs, sample);
    }

    HRESULT GetAttributeByName(WORD* streamNumber, const WCHAR* name, WMT_ATTR_DATATYPE* type,
                               BYTE* value, WORD* length) override {
        ComPtr<wmvcore::IWMHeaderInfo> header;
        const HRESULT asked = Ask(
            inner.get(), wmvcore::IID_IWMHeaderInfo, header);
        if (Failed(asked))
            return asked;
        return header->GetAttributeByName(streamNumber, name, type, value, length);
    }
    HRESULT SetAttribute(WORD streamNumber, const WCHAR* name, WMT_ATTR_DATATYPE type,
                         const BYTE* value, WORD length) override {
        ComPtr<wmvcore::IWMHeaderInfo> header;
        const HRESULT asked = Ask(inner.get(), wmvcore::IID_IWMHeaderInfo, header);
        return Failed(asked) ? asked
                             : header->SetAttribute(streamNumber, name, type, value, length);
    }

  private:
    explicit SyncReader(ComPtr<wmvcore::IWMSyncReader> held) : inner(std::move(held)) {}
    ~SyncReader() override = default;
    ComPtr<wmvcore::IWMSyncReader> inner;
};

// System() lets Profile::AddStream pass the held configuration on. The IWMMediaProps part comes
// from a query of the held object on each call.
class StreamConfig final : public ComObject<IWMStreamConfig, IWMMediaProps> {
  public:
    static StreamConfig* Wrap(wmvcore::IWMStreamConfig* adopted) {
        return new (std::nothrow) StreamConfig(ComPtr<wmvcore::IWMStreamConfig>(adopted));
    }
    wmvcore::IWMStreamConfig* System() const { return inner.get(); }

    HRESULT GetStreamType(GUID* type) override { return inner->GetStreamType(type); }
    HRESULT GetStreamNumber(WORD* number) override { return inner->GetStreamNumber(number); }
    HRESULT SetStreamNumber(WORD number) override { return inner->SetStreamNumber(number); }
    HRESULT GetBitrate(DWORD* bitsPerSecond) override { return inner->GetBitrate(bitsPerSecond); }
    HRESULT SetBitrate(DWORD bitsPerSecond) override { return inner->SetBitrate(bitsPerSecond); }

    HRESULT GetType(GUID* type) override {
        ComPtr<wmvcore::IWMMediaProps> props;
        const HRESULT asked =
            Ask(inner.get(), wmvcore::IID_IWMMediaProps, props);
        return Failed(asked) ? asked : props->GetType(type);
    }
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override {
        ComPtr<wmvcore::IWMMediaProps> props;
        const HRESULT asked =
            Ask(inner.get(), wmvcore::IID_IWMMediaProps, props);
        return Failed(asked) ? asked : props->GetMediaType(type, size);
    }

  private:
    explicit StreamConfig(ComPtr<wmvcore::IWMStreamConfig> held) : inner(std::move(held)) {}
    ~StreamConfig() override = default;
    ComPtr<wmvcore::IWMStreamConfig> inner;
};

class Profile final : public ComObject<IWMProfile> {
  public:
    static Profile* Wrap(wmvcore::IWMProfile* adopted) {
        return new (std::nothrow) Profile(ComPtr<wmvcore::IWMProfile>(adopted));
    }
    wmvcore::IWMProfile* System() const { return inner.get(); }

    HRESULT GetStreamCount(DWORD* count) override { return inner->GetStreamCount(count); }
    // Only a StreamConfig made by this file can be added; any other object gets E_INVALIDARG and
    // the system is not called.
    HRESULT AddStream(IWMStreamConfig* config) override {
        wmvcore::IWMStreamConfig* theirs =
            Inner(&StreamConfig::System, static_cast<IUnknown*>(config));
        return theirs ? inner->AddStream(theirs) : E_INVALIDARG;
    }

  private:
    explicit Profile(ComPtr<wmvcore::IWMProfile> held) : inner(std::move(held)) {}
    ~Profile() override = default;
    ComPtr<wmvcore::IWMProfile> inner;
};

// Profiles come back wrapped as Profile. The codec list goes through the system manager's
// IWMCodecInfo3, which CodecInfo asks for again on each call.
class ProfileManager final : public ComObject<IWMProfileManager, IWMCodecInfo3> {
  public:
    static ProfileManager* Wrap(wmvcore::IWMProfileManager* adopted) {
        return new (std::nothrow) ProfileManager(ComPtr<wmvcore::IWMProfileManager>(adopted));
    }

    HRESULT CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) override {
        if (profile)
            *profile = nullptr;
        wmvcore::IWMProfile* theirs = nullptr;
        return HandWrapped<Profile>(inner->CreateEmptyProfile(version, &theirs), theirs, profile);
    }
    HRESULT LoadProfileByID(REFGUID profileId, IWMProfile** profile) override {
        if (profile)
            *profile = nullptr;
        wmvcore::IWMProfile* theirs = nullptr;
        return HandWrapped<Profile>(inner->LoadProfileByID(profileId, &theirs), theirs, profile);
    }

    HRESULT GetCodecInfoCount(REFGUID type, DWORD* count) override {
        ComPtr<wmvcore::IWMCodecInfo3> info;
        const HRESULT asked = CodecInfo(info);
        return Failed(asked) ? asked : info->GetCodecInfoCount(type, count);
    }
    HRESULT GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) override {
        ComPtr<wmvcore::IWMCodecInfo3> info;
        const HRESULT asked = CodecInfo(info);
        return Failed(asked) ? asked : info->GetCodecFormatCount(type, codec, count);
    }
    HRESULT GetCodecFormat(REFGUID type, DWORD codec, DWORD format,
                           IWMStreamConfig** config) override {
        if (config)
            *config = nullptr;
        ComPtr<wmvcore::IWMCodecInfo3> info;
        const HRESULT asked = CodecInfo(info);
        if (Failed(asked))
            return asked;
        wmvcore::IWMStreamConfig* theirs = nullptr;
        // Wrapped as a StreamConfig, so the format can later be given to Profile::AddStream.
        return HandWrapped<StreamConfig>(info->GetCodecFormat(type, codec, format, &theirs), theirs,
                                         config);
    }
    HRESULT SetCodecEnumerationSetting(REFGUID type, DWORD codec, const WCHAR* name,
                                       WMT_ATTR_DATATYPE valueType, const BYTE* value,
                                       DWORD size) override {
        ComPtr<wmvcore::IWMCodecInfo3> info;
        const HRESULT asked = CodecInfo(info);
        return Failed(asked) ? asked
                             : info->SetCodecEnumerationSetting(type, codec, name, valueType,
                                                                value, size);
    }

  private:
    explicit ProfileManager(ComPtr<wmvcore::IWMProfileManager> held) : inner(std::move(held)) {}
    ~ProfileManager() override = default;
    HRESULT CodecInfo(ComPtr<wmvcore::IWMCodecInfo3>& info) const {
        return Ask(inner.get(), wmvcore::IID_IWMCodecInfo3, info);
    }
    ComPtr<wmvcore::IWMProfileManager> inner;
};

// Only Open is forwarded. System() lets Writer add this sink to the system writer or take it out
// again.
class WriterFileSink final : public ComObject<IWMWriterFileSink> {
  public:
    static WriterFileSink* Wrap(wmvcore::IWMWriterFileSink* adopted) {
        return new (std::nothrow) WriterFileSink(ComPtr<wmvcore::IWMWriterFileSink>(adopted));
    }
    wmvcore::IWMWriterFileSink* System() const { return inner.get(); }

    HRESULT Open(const WCHAR* fileName) override { return inner->Open(fileName); }

  private:
    explicit WriterFileSink(ComPtr<wmvcore::IWMWriterFileSink> held) : inner(std::move(held)) {}
    ~WriterFileSink() override = default;
    ComPtr<wmvcore::IWMWriterFileSink> inner;
};

wmvcore::IWMWriterSink* SystemSink(IWMWriterSink* sink) {
    return Inner(&WriterFileSink::System, static_cast<IUnknown*>(sink));
}

// Profiles, buffers and sinks given to this writer must be wrappers from this file. Advanced,
// Preprocess and the header interface are asked from the system writer on each call.
class Writer final
    : public ComObject<IWMWriter, IWMWriterAdvanced2, IWMWriterPreprocess, IWMHeaderInfo> {
  public:
    static Writer* Wrap(wmvcore::IWMWriter* adopted) {
        return new (std::nothrow) Writer(ComPtr<wmvcore::IWMWriter>(adopted));
    }

    HRESULT SetProfile(IWMProfile* profile) override {
        wmvcore::IWMProfile* theirs = Inner(&Profile::System, static_cast<IUnknown*>(profile));
        // A foreign or null profile gets E_INVALIDARG without reaching the system writer.
        return theirs ? inner->SetProfile(theirs) : E_INVALIDARG;
    }
    HRESULT BeginWriting() override { return inner->BeginWriting(); }
    HRESULT AllocateSample(DWORD size, INSSBuffer** sample) override {
        if (sample)
            *sample = nullptr;
        wmvcore::INSSBuffer* theirs = nullptr;
        // The sample is wrapped as a Buffer, which is what WriteSample and PreprocessSample take
        // back.
        return HandWrapped<Buffer>(inner->AllocateSample(size, &theirs), theirs, sample);
    }
    HRESULT WriteSample(DWORD input, QWORD sampleTime, DWORD flags, INSSBuffer* sample) override {
        wmvcore::INSSBuffer* theirs = SystemBuffer(sample);
        return theirs ? inner->WriteSample(input, sampleTime, flags, theirs) : E_INVALIDARG;
    }
    HRESULT EndWriting() override { return inner->EndWriting(); }

    // Sinks through IWMWriterAdvanced, whose methods lead its successor's.
    HRESULT AddSink(IWMWriterSink* sink) override {
        ComPtr<wmvcore::IWMWriterAdvanced2> advanced;
        // The failed query is checked before the sink, so when both are wrong the caller sees the
        // query's error rather than E_INVALIDARG.
        const HRESULT asked = Advanced(wmvcore::IID_IWMWriterAdvanced, advanced);
        wmvcore::IWMWriterSink* theirs = SystemSink(sink);
        if (Failed(asked))
            return asked;
        return theirs ? advanced->AddSink(theirs) : E_INVALIDARG;
    }
    HRESULT RemoveSink(IWMWriterSink* sink) override {
        ComPtr<wmvcore::IWMWriterAdvanced2> advanced;
        const HRESULT asked = Advanced(wmvcore::IID_IWMWriterAdvanced, advanced);
        wmvcore::IWMWriterSink* theirs = SystemSink(sink);
        if (Failed(asked))
            return asked;
        return theirs ? advanced->RemoveSink(theirs) : E_INVALIDARG;
    }
    HRESULT SetInputSetting(DWORD input, const WCHAR* name, WMT_ATTR_DATATYPE type,
                            const BYTE* value, WORD length) override {
        ComPtr<wmvcore::IWMWriterAdvanced2> advanced;
        // Unlike the sink methods, this one asks for the successor interface itself.
        const HRESULT asked = Advanced(wmvcore::IID_IWMWriterAdvanced2, advanced);
        return Failed(asked) ? asked : advanced->SetInputSetting(input, name, type, value, length);
    }

    HRESULT GetMaxPreprocessingPasses(DWORD input, DWORD flags, DWORD* passes) override {
        ComPtr<wmvcore::IWMWriterPreprocess> pre;
        const HRESULT asked = Preprocess(pre);
        return Failed(asked) ? asked : pre->GetMaxPreprocessingPasses(input, flags, passes);
    }
    HRESULT SetNumPreprocessingPasses(DWORD input, DWORD flags, DWORD passes) override {
        ComPtr<wmvcore::IWMWriterPreprocess> pre;
        const HRESULT asked = Preprocess(pre);
        return Failed(asked) ? asked : pre->SetNumPreprocessingPasses(input, flags, passes);
    }
    HRESULT BeginPreprocessingPass(DWORD input, DWORD flags) override {
        ComPtr<wmvcore::IWMWriterPreprocess> pre;
        const HRESULT asked = Preprocess(pre);
        return Failed(asked) ? asked : pre->BeginPreprocessingPass(input, flags);
    }
    HRESULT PreprocessSample(DWORD input, QWORD sampleTime, DWORD flags,
                             INSSBuffer* sample) override {
        ComPtr<wmvcore::IWMWriterPreprocess> pre;
        const HRESULT asked = Preprocess(pre);
        // The buffer is unwrapped before the query is checked, but a failed query still takes
        // precedence over a foreign buffer.
        wmvcore::INSSBuffer* theirs = SystemBuffer(sample);
        if (Failed(asked))
            return asked;
        return theirs ? pre->PreprocessSample(input, sampleTime, flags, theirs) : E_INVALIDARG;
    }
    HRESULT EndPreprocessingPass(DWORD input, DWORD flags) override {
        ComPtr<wmvcore::IWMWriterPreprocess> pre;
        const HRESULT asked = Preprocess(pre);
        return Failed(asked) ? asked : pre->EndPreprocessingPass(input, flags);
    }

    // The attributes go to the system writer's header, WM_PICTURE as is.
    HRESULT GetAttributeByName(WORD* streamNumber, const WCHAR* name, WMT_ATTR_DATATYPE* type,
                               BYTE* value, WORD* length) override {
        ComPtr<wmvcore::IWMHeaderInfo> header;
        const HRESULT asked = Ask(inner.get(), wmvcore::IID_IWMHeaderInfo, header);
        return Failed(asked) ? asked
                             : header->GetAttributeByName(streamNumber, name, type, value, length);
    }
    HRESULT SetAttribute(WORD streamNumber, const WCHAR* name, WMT_ATTR_DATATYPE type,
                         const BYTE* value, WORD length) override {
        ComPtr<wmvcore::IWMHeaderInfo> header;
        const HRESULT asked = Ask(inner.get(), wmvcore::IID_IWMHeaderInfo, header);
        return Failed(asked) ? asked
                             : header->SetAttribute(streamNumber, name, type, value, length);
    }

  private:
    explicit Writer(ComPtr<wmvcore::IWMWriter> held) : inner(std::move(held)) {}
    ~Writer() override = default;
    // The caller picks the iid: the sink methods ask for IID_IWMWriterAdvanced and SetInputSetting
    // asks for IID_IWMWriterAdvanced2.
    HRESULT Advanced(REFIID iid, ComPtr<wmvcore::IWMWriterAdvanced2>& advanced) const {
        return Ask(inner.get(), iid, advanced);
    }
    HRESULT Preprocess(ComPtr<wmvcore::IWMWriterPreprocess>& pre) const {
        return Ask(inner.get(),
                                                            wmvcore::IID_IWMWriterPreprocess, pre);
    }
    ComPtr<wmvcore::IWMWriter> inner;
};

// The call's name and the result as eight hex digits; snprintf cuts anything longer than 95
// characters. Example: Describe("X", 1) gives "X failed (0x00000001)".
std::string Describe(const char* call, HRESULT result) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (0x%08X)", call, static_cast<unsigned>(result));
    return text;
}

// The first WMA version 2 format of the codec list, or null.
ComPtr<IWMStreamConfig> FirstWmaFormat(IWMCodecInfo3* info, std::string* problem) {
    // Codecs are walked in index order, and each codec's formats in order. A codec whose format
    // count fails is skipped. problem must not be null, and it is written only when no format is
    // found.
    DWORD codecs = 0;
    HRESULT result = info->GetCodecInfoCount(WMMEDIATYPE_Audio, &codecs);
    if (Failed(result)) {
        *problem = Describe("IWMCodecInfo::GetCodecInfoCount", result);
        return {};
    }
    for (DWORD codec = 0; codec < codecs; ++codec) {
        DWORD formats = 0;
        if (Failed(info->GetCodecFormatCount(WMMEDIATYPE_Audio, codec, &formats)))
            continue;
        for (DWORD index = 0; index < formats; ++index) {
            ComPtr<IWMStreamConfig> config;
            ComPtr<IWMMediaProps> props;
            WAVEFORMATEX wave{};
            // The checks stop at the first that fails, and that format is skipped. config and
            // props are new on each pass, so nothing carries over from a rejected format.
            if (Succeeded(info->GetCodecFormat(WMMEDIATYPE_Audio, codec, index, config.put())) &&
                Succeeded(config.As(IID_IWMMediaProps, props)) &&
                ReadWaveMediaType(props.get(), nullptr, &wave) &&
                wave.wFormatTag == WAVE_FORMAT_WMAUDIO2)
                return config;
        }
    }
    *problem = "the codec list offers no WMA version 2 format";
    return {};
}

} // namespace

// The certificate and rights go to the system unchanged. A missing export gives
// kRuntimeNotRegistered, and the out pointer stays null.
HRESULT CreateSyncReader(IUnknown* certificate, DWORD rights, IWMSyncReader** reader) {
    if (reader)
        *reader = nullptr;
    if (!Loaded().createSyncReader)
        return kRuntimeNotRegistered;
    wmvcore::IWMSyncReader* theirs = nullptr;
    return HandWrapped<SyncReader>(Loaded().createSyncReader(certificate, rights, &theirs), theirs,
                                   reader);
}

HRESULT CreateProfileManager(IWMProfileManager** manager) {
    if (manager)
        *manager = nullptr;
    if (!Loaded().createProfileManager)
        return kRuntimeNotRegistered;
    wmvcore::IWMProfileManager* theirs = nullptr;
    // Fails with kRuntimeNotRegistered when the export is missing, as the other creation functions
    // do.
    return HandWrapped<ProfileManager>(Loaded().createProfileManager(&theirs), theirs, manager);
}

HRESULT CreateWriter(IUnknown* reserved, IWMWriter** writer) {
    if (writer)
        *writer = nullptr;
    if (!Loaded().createWriter)
        return kRuntimeNotRegistered;
    wmvcore::IWMWriter* theirs = nullptr;
    return HandWrapped<Writer>(Loaded().createWriter(reserved, &theirs), theirs, writer);
}

HRESULT CreateWriterFileSink(IWMWriterFileSink** sink) {
    if (sink)
        *sink = nullptr;
    if (!Loaded().createWriterFileSink)
        return kRuntimeNotRegistered;
    wmvcore::IWMWriterFileSink* theirs = nullptr;
    return HandWrapped<WriterFileSink>(Loaded().createWriterFileSink(&theirs), theirs, sink);
}

// problem may be null, in which case messages go to a local string. It is cleared first, and each
// failure adds its message after "; ".
bool CanServe(std::string* problem) {
    std::string ignored;
    if (!problem)
        problem = &ignored;
    problem->clear();
    if (!Loaded().complete()) {
        *problem = "wmvcore.dll or one of its creation functions is missing";
        return false;
    }
    // Both sides are asked, so the answer says what each one lacks.
    const auto failed = [&](const char* call, HRESULT made) {
        if (Succeeded(made))
            return false;
        *problem += (problem->empty() ? "" : "; ") + Describe(call, made);
        return true;
    };
    ComPtr<IWMSyncReader> reader;
    // The reader's failure is noted but acted on only at the end, so the writer's steps are still
    // tried and reported.
    const bool readerMade =
        !failed("WMCreateSyncReader", CreateSyncReader(nullptr, WMT_RIGHT_PLAYBACK, reader.put()));

    // In the order the encoder calls them, the file sink last: a runtime
    // may export it as a stub that ends the process when called (Wine's
    // does), and one without a codec list never gets that far.
    ComPtr<IWMProfileManager> manager;
    ComPtr<IWMWriter> writer;
    ComPtr<IWMWriterFileSink> sink;
    ComPtr<IWMProfile> profile;
    ComPtr<IWMCodecInfo3> info;
    // manager is used only after its creation has succeeded, because the chain stops at the first
    // failure.
    if (failed("WMCreateWriter", CreateWriter(nullptr, writer.put())) ||
        failed("WMCreateProfileManager", CreateProfileManager(manager.put())) ||
        failed("IWMProfileManager::CreateEmptyProfile",
               manager->CreateEmptyProfile(WMT_VER_9_0, profile.put())) ||
        failed("QueryInterface(IWMCodecInfo3)", manager.As(IID_IWMCodecInfo3, info)))
        return false;
    std::string noFormat;
    ComPtr<IWMStreamConfig> config = FirstWmaFormat(info.get(), &noFormat);
    if (!config) {
        *problem += (problem->empty() ? "" : "; ") + noFormat;
        return false;
    }
    // The stream gets number 1 before it is added to the empty profile.
    config->SetStreamNumber(1);
    // readerMade comes last, so the file sink is still created when only the reader failed. The
    // result is true only when every step, the reader included, succeeded.
    return !failed("IWMProfile::AddStream", profile->AddStream(config.get())) &&
           !failed("IWMWriter::SetProfile", writer->SetProfile(profile.get())) &&
           !failed("WMCreateWriterFileSink", CreateWriterFileSink(sink.put())) && readerMade;
}

} // namespace system_wm
