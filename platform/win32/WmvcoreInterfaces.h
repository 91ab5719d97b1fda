/*
 * Lets the adapters call the objects wmvcore.dll hands back. A profile manager makes profiles and,
 * asked for IWMCodecInfo3, lists codec formats as stream configs that a profile's AddStream takes.
 * A writer takes that profile, gets sinks and input settings through IWMWriterAdvanced2 and
 * preprocessing passes through IWMWriterPreprocess, then writes INSSBuffer samples it allocates. A
 * sync reader opens a file and yields INSSBuffer samples and IWMMediaProps formats. Only a
 * method's position in its class reaches the system, never its name, so methods may be renamed or
 * given their parameters, but not moved, removed or inserted.
 */
#pragma once
// The system's Windows Media Format interfaces as wmvcore.dll lays them
// out, declared over our IUnknown (on 64-bit Windows a class of virtual
// functions without a virtual destructor has the system's COM layout), so
// the adapters never include the system's headers beside our own names.
// Only the methods we call carry their parameters; the others keep their
// slot and nothing more.
#include "platform/WindowsMedia.h"

namespace wmvcore {

// These are the ids passed to QueryInterface, and each must match the system's value exactly; a
// wrong one shows only as a failed query at run time.
inline constexpr IID IID_INSSBuffer{
    0xE1CD3524, 0x03D7, 0x11D2, {0x9E, 0xED, 0x00, 0x60, 0x97, 0xD2, 0xD7, 0xCF}};
inline constexpr IID IID_IWMMediaProps{
    0x96406BCE, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr IID IID_IWMOutputMediaProps{
    0x96406BD7, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr IID IID_IWMHeaderInfo{
    0x96406BDA, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr IID IID_IWMSyncReader{
    0x9397F121, 0x7705, 0x4DC9, {0xB0, 0x49, 0x98, 0xB6, 0x98, 0x18, 0x84, 0x14}};
inline constexpr IID IID_IWMStreamConfig{
    0x96406BDC, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr IID IID_IWMProfile{
    0x96406BDB, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr IID IID_IWMProfileManager{
    0xD16679F2, 0x6CA0, 0x472D, {0x8D, 0x31, 0x2F, 0x5D, 0x55, 0xAE, 0xE1, 0x55}};
inline constexpr IID IID_IWMCodecInfo3{
    0x7E51F487, 0x4D93, 0x4F98, {0x88, 0x43, 0x60, 0xAE, 0x5F, 0xF7, 0xE5, 0xF5}};
inline constexpr IID IID_IWMWriter{
    0x96406BD4, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr IID IID_IWMWriterAdvanced{
    0x96406BE3, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};
inline constexpr IID IID_IWMWriterAdvanced2{
    0x962DC1EC, 0xC046, 0x4DB8, {0x9C, 0xC7, 0x26, 0xCE, 0xAE, 0x50, 0x08, 0x17}};
inline constexpr IID IID_IWMWriterPreprocess{
    0xFC54A285, 0x38C4, 0x45B5, {0xAA, 0x23, 0x85, 0xB9, 0xF7, 0xCB, 0x42, 0x4B}};

// The sample buffer both sides use: a reader's GetNextSample hands one out, and a writer's
// AllocateSample makes one to fill. The pointer from GetBuffer belongs to the object and is used
// only while a reference to it is held.
class INSSBuffer : public IUnknown {
  public:
    virtual HRESULT GetLength(DWORD* length) = 0;
    virtual HRESULT SetLength(DWORD length) = 0;
    virtual HRESULT GetMaxLength(DWORD* length) = 0;
    virtual HRESULT GetBuffer(BYTE** buffer) = 0;
    virtual HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) = 0;

  protected:
    // As in every class here, a protected destructor that is not virtual stops delete through an
    // interface pointer from compiling, so Release is the only way to end an object's life.
    ~INSSBuffer() = default;
};

class IWMMediaProps : public IUnknown {
  public:
    virtual HRESULT GetType(GUID* type) = 0;
    // size goes both ways: on entry it is the byte count available at type, and on return the
    // count the system reports.
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) = 0;
    // Every ...Slot method takes no parameters and only holds its position; calling one would pass
    // none of the arguments the system reads.
    virtual HRESULT SetMediaTypeSlot() = 0;

  protected:
    ~IWMMediaProps() = default;
};

class IWMHeaderInfo : public IUnknown {
  public:
    virtual HRESULT GetAttributeCountSlot() = 0;
    virtual HRESULT GetAttributeByIndexSlot() = 0;
    // streamNumber, type and length are read and also written back; length counts the bytes at
    // value.
    virtual HRESULT GetAttributeByName(WORD* streamNumber, const WCHAR* name,
                                       WMT_ATTR_DATATYPE* type, BYTE* value, WORD* length) = 0;
    virtual HRESULT SetAttribute(WORD streamNumber, const WCHAR* name, WMT_ATTR_DATATYPE type,
                                 const BYTE* value, WORD length) = 0;

  protected:
    ~IWMHeaderInfo() = default;
};

class IWMSyncReader : public IUnknown {
  public:
    virtual HRESULT Open(const WCHAR* fileName) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT SetRangeSlot() = 0;
    virtual HRESULT SetRangeByFrameSlot() = 0;
    // Every out-pointer is written by the system; the sample comes back with a reference the
    // caller must Release.
    virtual HRESULT GetNextSample(WORD streamNumber, INSSBuffer** sample, QWORD* sampleTime,
                                  QWORD* duration, DWORD* flags, DWORD* output,
                                  WORD* streamNumberOut) = 0;
    virtual HRESULT SetStreamsSelectedSlot() = 0;
    virtual HRESULT GetStreamSelectedSlot() = 0;
    // With compressed true, GetNextSample gives the stored bytes instead of decoded audio.
    virtual HRESULT SetReadStreamSamples(WORD streamNumber, BOOL compressed) = 0;
    virtual HRESULT GetReadStreamSamplesSlot() = 0;
    virtual HRESULT GetOutputSettingSlot() = 0;
    virtual HRESULT SetOutputSettingSlot() = 0;
    virtual HRESULT GetOutputCountSlot() = 0;
    virtual HRESULT GetOutputPropsSlot() = 0;
    virtual HRESULT SetOutputPropsSlot() = 0;
    virtual HRESULT GetOutputFormatCount(DWORD output, DWORD* count) = 0;
    // props comes back as a new reference describing format index of output; index stays below the
    // count from GetOutputFormatCount.
    virtual HRESULT GetOutputFormat(DWORD output, DWORD index, IWMMediaProps** props) = 0;

  protected:
    ~IWMSyncReader() = default;
};

class IWMStreamConfig : public IUnknown {
  public:
    virtual HRESULT GetStreamType(GUID* type) = 0;
    virtual HRESULT GetStreamNumber(WORD* number) = 0;
    virtual HRESULT SetStreamNumber(WORD number) = 0;
    virtual HRESULT GetStreamNameSlot() = 0;
    virtual HRESULT SetStreamNameSlot() = 0;
    virtual HRESULT GetConnectionNameSlot() = 0;
    virtual HRESULT SetConnectionNameSlot() = 0;
    virtual HRESULT GetBitrate(DWORD* bitsPerSecond) = 0;
    virtual HRESULT SetBitrate(DWORD bitsPerSecond) = 0;

  protected:
    ~IWMStreamConfig() = default;
};

class IWMProfile : public IUnknown {
  public:
    virtual HRESULT GetVersionSlot() = 0;
    virtual HRESULT GetNameSlot() = 0;
    virtual HRESULT SetNameSlot() = 0;
    virtual HRESULT GetDescriptionSlot() = 0;
    virtual HRESULT SetDescriptionSlot() = 0;
    virtual HRESULT GetStreamCount(DWORD* count) = 0;
    virtual HRESULT GetStreamSlot() = 0;
    virtual HRESULT GetStreamByNumberSlot() = 0;
    virtual HRESULT RemoveStreamSlot() = 0;
    virtual HRESULT RemoveStreamByNumberSlot() = 0;
    // Takes a stream config, such as the ones GetCodecFormat below hands out.
    virtual HRESULT AddStream(IWMStreamConfig* config) = 0;

  protected:
    ~IWMProfile() = default;
};

class IWMProfileManager : public IUnknown {
  public:
    virtual HRESULT CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) = 0;
    // Nothing is declared after this, so the manager's later methods cannot be reached through
    // this type.
    virtual HRESULT LoadProfileByID(REFGUID profileId, IWMProfile** profile) = 0;

  protected:
    ~IWMProfileManager() = default;
};

// IWMCodecInfo, IWMCodecInfo2, then its own methods.
class IWMCodecInfo3 : public IUnknown {
  public:
    // Codec and format indexes stay below the counts these return; GetCodecFormat yields a stream
    // config for a profile.
    virtual HRESULT GetCodecInfoCount(REFGUID type, DWORD* count) = 0;
    virtual HRESULT GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) = 0;
    virtual HRESULT GetCodecFormat(REFGUID type, DWORD codec, DWORD format,
                                   IWMStreamConfig** config) = 0;
    virtual HRESULT GetCodecNameSlot() = 0;
    virtual HRESULT GetCodecFormatDescSlot() = 0;
    virtual HRESULT GetCodecFormatPropSlot() = 0;
    virtual HRESULT GetCodecPropSlot() = 0;
    // value points to size bytes whose meaning valueType gives; this takes a DWORD size, where
    // SetInputSetting takes a WORD length.
    virtual HRESULT SetCodecEnumerationSetting(REFGUID type, DWORD codec, const WCHAR* name,
                                               WMT_ATTR_DATATYPE valueType, const BYTE* value,
                                               DWORD size) = 0;

  protected:
    ~IWMCodecInfo3() = default;
};

// What a writer's sinks are to it; the file sink adds its Open.
class IWMWriterSink : public IUnknown {
  public:
    virtual HRESULT OnHeaderSlot() = 0;
    virtual HRESULT IsRealTimeSlot() = 0;
    virtual HRESULT AllocateDataUnitSlot() = 0;
    virtual HRESULT OnDataUnitSlot() = 0;
    virtual HRESULT OnEndWritingSlot() = 0;

  protected:
    ~IWMWriterSink() = default;
};

// Derives from the sink, so its Open lands after the five sink slots and a file sink can go
// straight to AddSink.
class IWMWriterFileSink : public IWMWriterSink {
  public:
    virtual HRESULT Open(const WCHAR* fileName) = 0;

  protected:
    ~IWMWriterFileSink() = default;
};

class IWMWriter : public IUnknown {
  public:
    virtual HRESULT SetProfileByIDSlot() = 0;
    virtual HRESULT SetProfile(IWMProfile* profile) = 0;
    virtual HRESULT SetOutputFilenameSlot() = 0;
    virtual HRESULT GetInputCountSlot() = 0;
    virtual HRESULT GetInputPropsSlot() = 0;
    virtual HRESULT SetInputPropsSlot() = 0;
    virtual HRESULT GetInputFormatCountSlot() = 0;
    virtual HRESULT GetInputFormatSlot() = 0;
    // Samples are written between BeginWriting and EndWriting, after SetProfile.
    virtual HRESULT BeginWriting() = 0;
    virtual HRESULT EndWriting() = 0;
    // Gives an INSSBuffer of size bytes to fill, set the length of and pass to WriteSample.
    virtual HRESULT AllocateSample(DWORD size, INSSBuffer** sample) = 0;
    virtual HRESULT WriteSample(DWORD input, QWORD sampleTime, DWORD flags, INSSBuffer* sample) = 0;

  protected:
    ~IWMWriter() = default;
};

// IWMWriterAdvanced, then IWMWriterAdvanced2's own methods.
class IWMWriterAdvanced2 : public IUnknown {
  public:
    virtual HRESULT GetSinkCountSlot() = 0;
    virtual HRESULT GetSinkSlot() = 0;
    // Reached by QueryInterface on the writer with IID_IWMWriterAdvanced2, then given a sink such
    // as the file sink.
    virtual HRESULT AddSink(IWMWriterSink* sink) = 0;
    virtual HRESULT RemoveSink(IWMWriterSink* sink) = 0;
    virtual HRESULT WriteStreamSampleSlot() = 0;
    virtual HRESULT SetLiveSourceSlot() = 0;
    virtual HRESULT IsRealTimeSlot() = 0;
    virtual HRESULT GetWriterTimeSlot() = 0;
    virtual HRESULT GetStatisticsSlot() = 0;
    virtual HRESULT SetSyncToleranceSlot() = 0;
    virtual HRESULT GetSyncToleranceSlot() = 0;
    virtual HRESULT GetInputSettingSlot() = 0;
    // Comes after IWMWriterAdvanced's eleven methods and GetInputSettingSlot; length counts the
    // bytes at value.
    virtual HRESULT SetInputSetting(DWORD input, const WCHAR* name, WMT_ATTR_DATATYPE type,
                                    const BYTE* value, WORD length) = 0;

  protected:
    ~IWMWriterAdvanced2() = default;
};

class IWMWriterPreprocess : public IUnknown {
  public:
    // For one input, passes stays within what this reports; each pass runs BeginPreprocessingPass,
    // then PreprocessSample for the samples, then EndPreprocessingPass.
    virtual HRESULT GetMaxPreprocessingPasses(DWORD input, DWORD flags, DWORD* passes) = 0;
    virtual HRESULT SetNumPreprocessingPasses(DWORD input, DWORD flags, DWORD passes) = 0;
    virtual HRESULT BeginPreprocessingPass(DWORD input, DWORD flags) = 0;
    virtual HRESULT PreprocessSample(DWORD input, QWORD sampleTime, DWORD flags,
                                     INSSBuffer* sample) = 0;
    virtual HRESULT EndPreprocessingPass(DWORD input, DWORD flags) = 0;

  protected:
    ~IWMWriterPreprocess() = default;
};

// The creation functions wmvcore.dll exports.
using CreateSyncReaderFunction = HRESULT(IUnknown* certificate, DWORD rights,
                                         IWMSyncReader** reader);
using CreateProfileManagerFunction = HRESULT(IWMProfileManager** manager);
using CreateWriterFunction = HRESULT(IUnknown* reserved, IWMWriter** writer);
using CreateWriterFileSinkFunction = HRESULT(IWMWriterFileSink** sink);

} // namespace wmvcore
