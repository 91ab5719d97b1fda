// wscma5.dll: checks the WAVE image and the call's arguments, then has
// CnvMA5SMAF.dll, which must lie in the same folder, write the SMAF file.
#include "smaf/WscCnv.h"

#include <cstring>
#include <string>

#include "platform/DynamicLibrary.h"
#include "smaf/SmafWriter.h"

namespace smaf {
namespace {

// Appends codes to the caller's status record, at most ten.
class Status {
  public:
    // Codes of an earlier call must not read as this call's.
    explicit Status(void* record) : record(static_cast<uint8_t*>(record)) {
        std::memset(record, 0, 4 * kStatusCodes);
    }
    void Add(StatusCode code) {
        if (count == kStatusCodes)
            return;
        const uint32_t value = code;
        std::memcpy(record + 4 * count++, &value, 4);
    }
    bool Any() const { return count > 0; }

  private:
    uint8_t* record;
    int count = 0;
};

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Wave {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
    const uint8_t* data = nullptr;
    uint32_t dataBytes = 0;
};

// Walks the RIFF chunks for "fmt " and "data"; the code of the first
// problem, or 0.
uint32_t ParseWave(const uint8_t* image, uint32_t size, Wave& wave) {
    if (size < 12 || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return kNotWave;
    // A RIFF size past the image is a cut image; one short of it leaves
    // bytes we ignore.
    const uint64_t riffEnd = uint64_t{Le32(image + 4)} + 8;
    if (riffEnd > size)
        return kInvalidWaveChunk;
    bool haveFormat = false;
    for (uint64_t at = 12; at + 8 <= riffEnd;) {
        const uint8_t* chunk = image + at;
        const uint64_t body = Le32(chunk + 4);
        if (at + 8 + body > riffEnd)
            return kInvalidWaveChunk;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (body < 16)
                return kInvalidWaveChunk;
            wave.formatTag = Le16(chunk + 8);
            wave.channels = Le16(chunk + 10);
            wave.sampleRate = Le32(chunk + 12);
            wave.blockAlign = Le16(chunk + 20);
            wave.bits = Le16(chunk + 22);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return kInvalidWaveChunk;
            wave.data = chunk + 8;
            wave.dataBytes = static_cast<uint32_t>(body);
            return 0;
        }
        at += 8 + body + (body & 1); // chunks are padded to even sizes
    }
    return kInvalidWaveChunk;
}

// The format problems of a parsed image, each reported.
void CheckFormat(const Wave& wave, bool adpcm, Status& status) {
    if (wave.formatTag != 1) {
        status.Add(kInvalidWaveFormat);
        return;
    }
    if (wave.channels < 1 || wave.channels > 2)
        status.Add(kNotMonoOrStereo);
    if (wave.bits == 8 && adpcm)
        status.Add(kCannotConvert8Bit);
    else if (wave.bits != 16)
        status.Add(kInvalidBitsPerSample);
    else if (wave.blockAlign != wave.channels * 2)
        status.Add(kInvalidWaveFormat);
}

bool TextFieldsValid(const CntInfo& info) {
    for (const CntText& text : info.texts)
        if (text.start > text.end || text.end > text.storageEnd)
            return false;
    return true;
}

// CnvMA5SMAF.dll from the folder this library was loaded from; loaded once
// and kept, as calls may come from several threads at once.
platform::HMODULE LoadConverter() {
    return platform::LoadKeptLibrary(platform::ModuleDirectory() + kConverterLibrary);
}

int32_t Convert(const uint8_t* input, uint32_t inputSize, const CntInfo* cntInfo, uint8_t* output,
                uint32_t outputSize, Status& status, uint32_t mode) {
    if (mode != kModeAdpcm && mode != kModePcm)
        status.Add(kInvalidDllMode);
    if (!cntInfo || !TextFieldsValid(*cntInfo))
        status.Add(kInvalidCntInfo);
    if (!input || !output)
        status.Add(kIllegalParameter);
    if (status.Any())
        return kFailed;

    Wave wave;
    if (const uint32_t problem = ParseWave(input, inputSize, wave)) {
        status.Add(static_cast<StatusCode>(problem));
        return kFailed;
    }
    const bool adpcm = mode == kModeAdpcm;
    CheckFormat(wave, adpcm, status);
    if (status.Any())
        return kFailed;

    const auto write = reinterpret_cast<SmafWriteFunction>(
        platform::GetProcAddress(LoadConverter(), kSmafWriteName));
    if (!write) {
        status.Add(kConverterMissing);
        return kFailed;
    }
    const SmafRequest request{.samples = wave.data,
                              .frames = wave.dataBytes / wave.blockAlign,
                              .sampleRate = wave.sampleRate,
                              .channels = wave.channels,
                              .adpcm = adpcm,
                              .contentsClass = cntInfo->contentsClass,
                              .contentsType = cntInfo->contentsType};
    uint32_t reason = 0;
    const int32_t result = write(&request, output, outputSize, &reason);
    if (result == kFailed)
        status.Add(static_cast<StatusCode>(reason));
    return result;
}

} // namespace
} // namespace smaf

extern "C" SMAF_EXPORT int32_t WscCnv(const void* input, uint32_t inputSize,
                                      const smaf::CntInfo* cntInfo, void* output,
                                      uint32_t outputSize, void* status, uint32_t ulDllMode) {
    if (!status)
        return smaf::kFailed; // nowhere to say why
    smaf::Status codes(status);
    return smaf::Convert(static_cast<const uint8_t*>(input), inputSize, cntInfo,
                         static_cast<uint8_t*>(output), outputSize, codes, ulDllMode);
}
