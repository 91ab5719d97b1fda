/*
 * Serves profiles and the codec's format list. Each listed format becomes a stream configuration
 * whose wave format CodecWave computes, carrying the VBR and pass settings that
 * SetCodecEnumerationSetting stored on the manager. Those settings also decide, through
 * ListsFormats, whether any formats are listed at all. LoadProfileByID builds its one known
 * profile from the same pieces: a configuration, a stream number, then AddStream.
 */
#include "wmruntime/CWmProfileManager.h"

#include <cstring>
#include <new>
#include <string_view>

#include "wmruntime/CWmProfile.h"
#include "wmruntime/CWmStreamConfig.h"
#include "wmruntime/WmaCodecFormats.h"

namespace {

// The codec format record: FFmpeg's encoder fills one superframe of
// 512, 1024 or 2048 samples (by rate) per block.
WAVEFORMATEX CodecWave(const WmaCodecFormat& format) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_WMAUDIO2;
    wave.nChannels = format.channels;
    wave.nSamplesPerSec = format.sampleRate;
    wave.nAvgBytesPerSec = format.bitsPerSecond / 8;
    const uint32_t frameSamples = format.sampleRate <= 16000   ? 512
                                  : format.sampleRate <= 22050 ? 1024
                                                               : 2048;
    // Block bytes are one frame's share of the average rate: at 44100 Hz and 128000 bit/s, 16000
    // bytes per second times 2048 samples over 44100 gives 743.
    wave.nBlockAlign =
        static_cast<uint16_t>(uint64_t{wave.nAvgBytesPerSec} * frameSamples / format.sampleRate);
    wave.wBitsPerSample = 16;
    return wave;
}

HRESULT MakeConfig(const WmaCodecFormat& format, bool vbr, DWORD passes, IWMStreamConfig** config) {
    WmStreamSettings settings;
    settings.wave = CodecWave(format);
    settings.vbr = vbr;
    settings.passes = passes;
    settings.bitrate = format.bitsPerSecond;
    return HandNew(CWmStreamConfig::Create(settings), config);
}

} // namespace

CWmProfileManager* CWmProfileManager::Create() { return new (std::nothrow) CWmProfileManager(); }

HRESULT CWmProfileManager::CreateEmptyProfile(WMT_VERSION version, IWMProfile** profile) {
    if (!profile)
        return E_POINTER;
    *profile = nullptr;
    // Only the version-9 profile is made; any other version leaves *profile null.
    if (version != WMT_VER_9_0)
        return E_INVALIDARG;
    return HandNew(CWmProfile::Create(), profile);
}

HRESULT CWmProfileManager::LoadProfileByID(REFGUID profileId, IWMProfile** profile) {
    if (!profile)
        return E_POINTER;
    *profile = nullptr;
    if (profileId != WMProfile_Audio128Stereo)
        return E_INVALIDARG;
    ComPtr<IWMProfile> made;
    if (const HRESULT result = HandNew(CWmProfile::Create(), made.put()); Failed(result))
        return result;
    ComPtr<IWMStreamConfig> stream;
    // One CBR, single-pass stream from the format {44100, 2, 128000}; AddStream refuses stream
    // number 0, so the number is set before adding.
    if (const HRESULT result = MakeConfig({44100, 2, 128000}, false, 1, stream.put());
        Failed(result))
        return result;
    stream->SetStreamNumber(1);
    if (const HRESULT result = made->AddStream(stream.get()); Failed(result))
        return result;
    // The caller gets a reference of its own, apart from the one made holds.
    made->AddRef();
    *profile = made.get();
    return S_OK;
}

HRESULT CWmProfileManager::GetCodecInfoCount(REFGUID type, DWORD* count) {
    if (!count)
        return E_POINTER;
    *count = type == WMMEDIATYPE_Audio ? 1 : 0;
    return S_OK;
}

HRESULT CWmProfileManager::GetCodecFormatCount(REFGUID type, DWORD codec, DWORD* count) {
    if (!count)
        return E_POINTER;
    if (type != WMMEDIATYPE_Audio || codec != 0)
        return E_INVALIDARG;
    *count = ListsFormats() ? static_cast<DWORD>(WmaCodecFormats().size()) : 0;
    return S_OK;
}

HRESULT CWmProfileManager::GetCodecFormat(REFGUID type, DWORD codec, DWORD format,
                                          IWMStreamConfig** config) {
    if (!config)
        return E_POINTER;
    *config = nullptr;
    DWORD count = 0;
    // Checking the index against the count keeps it in step with the current settings: under
    // one-pass VBR the count is 0, so every index is refused.
    if (const HRESULT result = GetCodecFormatCount(type, codec, &count); Failed(result))
        return result;
    if (format >= count)
        return E_INVALIDARG;
    // Under CBR the pass count is given as 1, whatever was stored in passes.
    return MakeConfig(WmaCodecFormats()[format], vbr, vbr ? passes : 1, config);
}

HRESULT CWmProfileManager::SetCodecEnumerationSetting(REFGUID type, DWORD codec, const WCHAR* name,
                                                      WMT_ATTR_DATATYPE valueType,
                                                      const BYTE* value, DWORD size) {
    if (!name || !value)
        return E_POINTER;
    if (type != WMMEDIATYPE_Audio || codec != 0 || size != sizeof(DWORD))
        return E_INVALIDARG;
    DWORD setting = 0;
    // Copied byte by byte, as value need not be aligned for a DWORD.
    std::memcpy(&setting, value, sizeof setting);
    const std::u16string_view which(name);
    if (which == g_wszVBREnabled && valueType == WMT_TYPE_BOOL) {
        vbr = setting != 0;
        return S_OK;
    }
    // Either setting may come first: listing depends on both, so VBR on with passes 1 lists
    // nothing until passes becomes 2.
    if (which == g_wszNumPasses && valueType == WMT_TYPE_DWORD && (setting == 1 || setting == 2)) {
        passes = setting;
        return S_OK;
    }
    return E_INVALIDARG;
}
