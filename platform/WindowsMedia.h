#pragma once
// Our Windows Media runtime: a synchronous reader that decodes ASF/WMA files
// to PCM, and a writer that encodes PCM into an ASF/WMA file through a
// profile built from the runtime's codec list. The interfaces, constants and
// results are the ones our codec blocks rely on; in our own runtime FFmpeg
// does the work (the asf demuxer and muxer, the wmav1/wmav2 decoders, the
// wmav2 encoder), and on Windows the system's runtime may stand behind them.
//
// Every object is reference counted: a creation function or an out-parameter
// hands over one reference, Release gives it back. QueryInterface answers
// the interfaces listed with each class below.
#include <cstdint>
#include <string>

#include "platform/ComBase.h"
#include "platform/WaveFormat.h"

// Results of the runtime beyond the common ones.
constexpr HRESULT NS_E_NO_MORE_SAMPLES = static_cast<HRESULT>(0xC00D0BCFu);
// The writer's profile asks for preprocessing passes that have not all run.
constexpr HRESULT NS_E_NEEDS_PREPROCESSING = static_cast<HRESULT>(0xC00D0BD5u);
constexpr HRESULT NS_E_FILE_OPEN_FAILED = static_cast<HRESULT>(0xC00D001Du);
constexpr HRESULT NS_E_INVALID_DATA = static_cast<HRESULT>(0xC00D002Fu);
constexpr HRESULT NS_E_FILE_WRITE = static_cast<HRESULT>(0xC00D0013u);
// What a creation function answers where the runtime is not installed (the
// system's "class not registered").
constexpr HRESULT kRuntimeNotRegistered = static_cast<HRESULT>(0x80040154u);

enum WMT_RIGHTS : DWORD { WMT_RIGHT_PLAYBACK = 1 };
enum WMT_VERSION : DWORD { WMT_VER_9_0 = 0x00090000 };
enum WMT_ATTR_DATATYPE : DWORD {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
};

inline constexpr GUID WMMEDIATYPE_Audio{
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMMEDIASUBTYPE_PCM{
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Subtypes of compressed audio carry the format tag in their first field.
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV8{
    0x00000161, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMFORMAT_WaveFormatEx{
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// The one system profile: a single 128 kbit/s 44.1 kHz stereo WMA stream.
inline constexpr GUID WMProfile_Audio128Stereo{
    0x407B9450, 0x8BDC, 0x4EE5, {0x88, 0xB8, 0x6F, 0x52, 0x7B, 0xD9, 0x41, 0xF2}};

constexpr uint16_t WAVE_FORMAT_WMAUDIO2 = 0x161;

// Codec enumeration settings (IWMCodecInfo3::SetCodecEnumerationSetting).
inline constexpr const WCHAR* g_wszVBREnabled = u"_VBRENABLED"; // WMT_TYPE_BOOL
inline constexpr const WCHAR* g_wszNumPasses = u"_PASSESUSED";  // WMT_TYPE_DWORD
// Writer input setting (IWMWriterAdvanced2::SetInputSetting), WMT_TYPE_BOOL,
// before BeginWriting: the codec is primed so that a reader's first sample
// is the input's first, and the header states the input's exact length.
inline constexpr const WCHAR* g_wszExactLength = u"_EXACTLENGTH";
// Header attribute: play duration in 100-ns units, WMT_TYPE_QWORD.
inline constexpr const WCHAR* g_wszWMDuration = u"Duration";
// Header attribute: the duration the file's header itself states, to its
// 100-ns unit, WMT_TYPE_QWORD; absent where the duration is an estimate.
inline constexpr const WCHAR* g_wszExactDuration = u"_EXACTDURATION";
// Header attribute: a picture, WMT_TYPE_BINARY, the value a WM_PICTURE.
inline constexpr const WCHAR* g_wszWMPicture = u"WM/Picture";

// The value of g_wszWMPicture as SetAttribute takes it (length: the size of
// this structure, packed as the system's); the strings end at their NUL.
#pragma pack(push, 1)
struct WM_PICTURE {
    WCHAR* pwszMIMEType;
    BYTE bPictureType; // as ID3v2 numbers them: 3 the front cover
    WCHAR* pwszDescription;
    DWORD dwDataLen;
    BYTE* pbData;
};
#pragma pack(pop)

// A media type as GetMediaType returns it: the fixed part, then cbFormat
// bytes of format block (a WAVEFORMATEX for audio) that pbFormat points at,
// all within the caller's buffer.
struct WM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

// Interface ids: our own values, except where a caller names the value.
inline constexpr IID IID_INSSBuffer{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x01}};
inline constexpr IID IID_IWMMediaProps{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x02}};
inline constexpr IID IID_IWMOutputMediaProps{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x03}};
inline constexpr IID IID_IWMSyncReader{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x04}};
inline constexpr IID IID_IWMHeaderInfo{
    0x96406BDA, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr IID IID_IWMStreamConfig{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x05}};
inline constexpr IID IID_IWMProfile{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x06}};
inline constexpr IID IID_IWMProfileManager{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x07}};
inline constexpr IID IID_IWMCodecInfo{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x08}};
inline constexpr IID IID_IWMCodecInfo3{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x09}};
inline constexpr IID IID_IWMWriter{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x0A}};
inline constexpr IID IID_IWMWriterAdvanced{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x0B}};
inline constexpr IID IID_IWMWriterPreprocess{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x0C}};
inline constexpr IID IID_IWMWriterSink{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x0D}};
inline constexpr IID IID_IWMWriterFileSink{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x0E}};
inline constexpr IID IID_IWMWriterAdvanced2{
    0x5A1D3B01, 0x7E2C, 0x4D1A, {0x9B, 0x11, 0x5D, 0x72, 0x0A, 0x01, 0x00, 0x0F}};

// A block of sample bytes with a capacity and a used length.
class INSSBuffer : public IUnknown {
  public:
    virtual HRESULT GetLength(DWORD* length) = 0;
    virtual HRESULT SetLength(DWORD length) = 0; // at most the capacity
    virtual HRESULT GetMaxLength(DWORD* length) = 0;
    virtual HRESULT GetBuffer(BYTE** buffer) = 0;
    virtual HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) = 0;

  protected:
    ~INSSBuffer() = default;
};

// GetMediaType with a null type answers the size needed in *size; with a
// buffer of *size bytes it fills the buffer (too small: E_INVALIDARG).
class IWMMediaProps : public IUnknown {
  public:
    virtual HRESULT GetType(GUID* type) = 0;
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) = 0;

  protected:
    ~IWMMediaProps() = default;
};

class IWMOutputMediaProps : public IWMMediaProps {
  protected:
    ~IWMOutputMediaProps() = default;
};

// The file's attributes; answered by the reader's QueryInterface, and by the
// writer's for the attributes it writes into the header.
class IWMHeaderInfo : public IUnknown {
  public:
    // *length is the value's size in bytes: in, the buffer's; out, the
    // value's. A null value asks only for type and length.
    virtual HRESULT GetAttributeByName(WORD* streamNumber, const WCHAR* name,
                                       WMT_ATTR_DATATYPE* type, BYTE* value, WORD* length) = 0;
    // Sets an attribute of the file (stream 0) to write, before BeginWriting;
    // a name set again takes the new value. A string's length counts its
    // closing NUL (UTF-16).
    virtual HRESULT SetAttribute(WORD streamNumber, const WCHAR* name, WMT_ATTR_DATATYPE type,
                                 const BYTE* value, WORD length) = 0;

  protected:
    ~IWMHeaderInfo() = default;
};

// Reads a file sample by sample. Stream numbers count from 1 in file order;
// output 0 is the first audio stream.
class IWMSyncReader : public IUnknown {
  public:
    virtual HRESULT Open(const WCHAR* fileName) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT SetReadStreamSamples(WORD streamNumber, BOOL compressed) = 0;
    virtual HRESULT GetOutputFormatCount(DWORD output, DWORD* count) = 0;
    virtual HRESULT GetOutputFormat(DWORD output, DWORD index, IWMOutputMediaProps** props) = 0;
    // Stream 0 reads any selected stream. Times in 100-ns units. The end of
    // the file answers NS_E_NO_MORE_SAMPLES. streamNumber may be null.
    virtual HRESULT GetNextSample(WORD streamNumber, INSSBuffer** sample, QWORD* sampleTime,
                                  QWORD* duration, DWORD* flags, DWORD* output,
                                  WORD* streamNumberOut) = 0;

  protected:
    ~IWMSyncReader() = default;
};

// One stream of a profile: its codec format, number and bit rate. Also
// answers IWMMediaProps for the format.
class IWMStreamConfig : public IUnknown {
  public:
    virtual HRESULT GetStreamType(GUID* type) = 0;
    virtual HRESULT GetStreamNumber(WORD* number) = 0;
    virtual HRESULT SetStreamNumber(WORD number) = 0;
    virtual HRESULT GetBitrate(DWORD* bitsPerSecond) = 0;
    virtual HRESULT SetBitrate(DWORD bitsPerSecond) = 0;

  protected:
    ~IWMStreamConfig() = default;
};

class IWMProfile : public IUnknown {
  public:
    virtual HRESULT GetStreamCount(DWORD* count) = 0;
    // Keeps a copy of the configuration; one stream per number.
    virtual HRESULT AddStream(IWMStreamConfig* config) = 0;

  protected:
    ~IWMProfile() = default;
};

// The codec list. The enumeration settings are kept per codec of the
// manager they were set on and shape the formats GetCodecFormat offers.
class IWMCodecInfo : public IUnknown {
  public:
    virtual HRESULT GetCodecInfoCount(REFGUID type, DWORD* count) = 0;
    virtual HRESULT GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) = 0;
    virtual HRESULT GetCodecFormat(REFGUID type, DWORD codec, DWORD format,
                                   IWMStreamConfig** config) = 0;

  protected:
    ~IWMCodecInfo() = default;
};

class IWMCodecInfo3 : public IWMCodecInfo {
  public:
    virtual HRESULT SetCodecEnumerationSetting(REFGUID type, DWORD codec, const WCHAR* name,
                                               WMT_ATTR_DATATYPE valueType, const BYTE* value,
                                               DWORD size) = 0;

  protected:
    ~IWMCodecInfo3() = default;
};

// Also answers IWMCodecInfo and IWMCodecInfo3.
class IWMProfileManager : public IUnknown {
  public:
    virtual HRESULT CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) = 0;
    virtual HRESULT LoadProfileByID(REFGUID profileId, IWMProfile** profile) = 0;

  protected:
    ~IWMProfileManager() = default;
};

class IWMWriterSink : public IUnknown {
  protected:
    ~IWMWriterSink() = default;
};

class IWMWriterFileSink : public IWMWriterSink {
  public:
    // Creates (or truncates) the file the writer's output goes to.
    virtual HRESULT Open(const WCHAR* fileName) = 0;

  protected:
    ~IWMWriterFileSink() = default;
};

// Takes 16-bit PCM on input 0 in the format of the profile's stream (same
// rate and channels) and writes compressed packets to its sinks. Also
// answers IWMWriterAdvanced, IWMWriterAdvanced2, IWMWriterPreprocess and
// IWMHeaderInfo.
class IWMWriter : public IUnknown {
  public:
    virtual HRESULT SetProfile(IWMProfile* profile) = 0;
    virtual HRESULT BeginWriting() = 0;
    virtual HRESULT AllocateSample(DWORD size, INSSBuffer** sample) = 0;
    virtual HRESULT WriteSample(DWORD input, QWORD sampleTime, DWORD flags, INSSBuffer* sample) = 0;
    virtual HRESULT EndWriting() = 0;

  protected:
    ~IWMWriter() = default;
};

class IWMWriterAdvanced : public IUnknown {
  public:
    virtual HRESULT AddSink(IWMWriterSink* sink) = 0;
    virtual HRESULT RemoveSink(IWMWriterSink* sink) = 0;

  protected:
    ~IWMWriterAdvanced() = default;
};

class IWMWriterAdvanced2 : public IWMWriterAdvanced {
  public:
    virtual HRESULT SetInputSetting(DWORD input, const WCHAR* name, WMT_ATTR_DATATYPE type,
                                    const BYTE* value, WORD length) = 0;

  protected:
    ~IWMWriterAdvanced2() = default;
};

// A profile whose stream uses more than one pass needs every preprocessing
// pass set to have run (Begin, samples, End) before WriteSample accepts.
class IWMWriterPreprocess : public IUnknown {
  public:
    virtual HRESULT GetMaxPreprocessingPasses(DWORD input, DWORD flags, DWORD* passes) = 0;
    virtual HRESULT SetNumPreprocessingPasses(DWORD input, DWORD flags, DWORD passes) = 0;
    virtual HRESULT BeginPreprocessingPass(DWORD input, DWORD flags) = 0;
    virtual HRESULT PreprocessSample(DWORD input, QWORD sampleTime, DWORD flags,
                                     INSSBuffer* sample) = 0;
    virtual HRESULT EndPreprocessingPass(DWORD input, DWORD flags) = 0;

  protected:
    ~IWMWriterPreprocess() = default;
};

// The ids each interface answers to in QueryInterface (ComObject.h).
template <class Interface> struct InterfaceIds;
template <> struct InterfaceIds<INSSBuffer> {
    static constexpr const IID* ids[] = {&IID_INSSBuffer};
};
template <> struct InterfaceIds<IWMMediaProps> {
    static constexpr const IID* ids[] = {&IID_IWMMediaProps};
};
template <> struct InterfaceIds<IWMOutputMediaProps> {
    static constexpr const IID* ids[] = {&IID_IWMOutputMediaProps, &IID_IWMMediaProps};
};
template <> struct InterfaceIds<IWMHeaderInfo> {
    static constexpr const IID* ids[] = {&IID_IWMHeaderInfo};
};
template <> struct InterfaceIds<IWMSyncReader> {
    static constexpr const IID* ids[] = {&IID_IWMSyncReader};
};
template <> struct InterfaceIds<IWMStreamConfig> {
    static constexpr const IID* ids[] = {&IID_IWMStreamConfig};
};
template <> struct InterfaceIds<IWMProfile> {
    static constexpr const IID* ids[] = {&IID_IWMProfile};
};
template <> struct InterfaceIds<IWMCodecInfo3> {
    static constexpr const IID* ids[] = {&IID_IWMCodecInfo3, &IID_IWMCodecInfo};
};
template <> struct InterfaceIds<IWMProfileManager> {
    static constexpr const IID* ids[] = {&IID_IWMProfileManager};
};
template <> struct InterfaceIds<IWMWriterFileSink> {
    static constexpr const IID* ids[] = {&IID_IWMWriterFileSink, &IID_IWMWriterSink};
};
template <> struct InterfaceIds<IWMWriter> {
    static constexpr const IID* ids[] = {&IID_IWMWriter};
};
template <> struct InterfaceIds<IWMWriterAdvanced> {
    static constexpr const IID* ids[] = {&IID_IWMWriterAdvanced};
};
template <> struct InterfaceIds<IWMWriterAdvanced2> {
    static constexpr const IID* ids[] = {&IID_IWMWriterAdvanced2, &IID_IWMWriterAdvanced};
};
template <> struct InterfaceIds<IWMWriterPreprocess> {
    static constexpr const IID* ids[] = {&IID_IWMWriterPreprocess};
};

// Where the system has a runtime of its own (Windows), these hand out its
// objects when it can do the WMA blocks' work and ours otherwise, chosen at
// the first call for the whole process.
HRESULT WMCreateSyncReader(IUnknown* certificate, DWORD rights, IWMSyncReader** reader);
HRESULT WMCreateProfileManager(IWMProfileManager** manager);
HRESULT WMCreateWriter(IUnknown* reserved, IWMWriter** writer);
HRESULT WMCreateWriterFileSink(IWMWriterFileSink** sink);

namespace platform {

// Set to "system" or "ours", forces that side of the choice above (tests do).
inline constexpr const char* kWmaRuntimeVariable = "DRELVOX_WMA_RUNTIME";

// The runtime chosen, in words (and why, when ours stands in for the
// system's); empty where ours is the only one.
std::string WindowsMediaRuntimeInUse();

} // namespace platform

// The wave format of an audio media type, read the way the runtime hands it
// out (size query, then the bytes). False when the type cannot be read or is
// not audio described by a WAVEFORMATEX; subtype may be null.
bool ReadWaveMediaType(IWMMediaProps* props, GUID* subtype, WAVEFORMATEX* wave);
