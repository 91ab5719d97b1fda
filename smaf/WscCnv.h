#pragma once
// The call into wscma5.dll that turns a 16-bit PCM WAVE image into a SMAF
// file, and the records that cross it. Shared by the MMF encoder (the
// caller) and our own wscma5.dll / CnvMA5SMAF.dll (the callee).
#include <cstddef>
#include <cstdint>

namespace smaf {

// One text field of the contents information. The addresses are 32-bit
// fields of the record, so on a 64-bit host they cannot carry pointers; the
// encoder leaves all three null.
#pragma pack(push, 1)
struct CntText {
    uint8_t reserved[4];
    uint32_t start;      // first byte of the text
    uint32_t end;        // one past its last byte
    uint32_t storageEnd; // one past the storage that holds it
};

struct CntInfo {
    uint8_t contentsClass; // 1 from the encoder; becomes the CNTI class byte
    uint8_t contentsType;  // 0xF9 from the encoder; becomes the CNTI type byte
    uint8_t reserved[2];
    CntText texts[13];
};
#pragma pack(pop)
static_assert(sizeof(CntInfo) == 212, "CntInfo keeps its 212-byte layout");

// The status record: up to ten codes in its first 40 bytes, the rest spare.
constexpr size_t kStatusBytes = 240;
constexpr int kStatusCodes = 10;

// ulDllMode: 4-bit ADPCM or PCM wave data in the SMAF file.
constexpr uint32_t kModeAdpcm = 0x5002;
constexpr uint32_t kModePcm = 0x5102;

// Results besides a positive byte count.
constexpr int32_t kNoOutput = 0;
constexpr int32_t kFailed = -1;         // see the status codes
constexpr int32_t kOutputTooSmall = -2; // call again with a larger buffer

// What the SMAF file can carry, known before a conversion: the sample rates
// of its wave data, and the longest wave one event plays (16511 ticks of
// 50 ms, milliseconds rounded up). CnvMA5SMAF.dll refuses anything else with
// kInvalidSamplingFrequency or kInadequatePlaytime.
constexpr uint32_t kWaveRates[] = {4000, 8000, 11025, 22050, 44100};
constexpr uint32_t kLongestWaveMilliseconds = 825550;

// Status codes the libraries report.
enum StatusCode : uint32_t {
    kCannotConvert8Bit = 0x5A000000,
    kConverterMissing = 0x5A000001,
    kNotMonoOrStereo = 0x5A000002,
    kCannotCreateSmaf = 0x5A000100,
    kOutputOverflow = 0x5A000101,
    kIllegalFormatType = 0x5A000102,
    kIllegalParameter = 0x5A000103,
    kIllegalEvent = 0x5A000104,
    kTemporaryOverflow = 0x5A000105,
    kRamSizeOverflow = 0x5A000106,
    kHeaderNotSupported = 0x5A000107,
    kInadequatePlaytime = 0x5A000108,
    kInvalidSamplingFrequency = 0xFA000005,
    kInvalidBitsPerSample = 0xFA000006,
    kNotWave = 0xFA000007,
    kInvalidWaveChunk = 0xFA000008,
    kInvalidWaveFormat = 0xFA000009,
    kInvalidCntInfo = 0xFAF00000,
    kInvalidDllMode = 0xFAF00002,
};

// What each library exports: its entry point and nothing else.
#ifdef _WIN32
#define SMAF_EXPORT __declspec(dllexport)
#else
#define SMAF_EXPORT __attribute__((visibility("default")))
#endif

// wscma5.dll's export.
extern "C" {
using WscCnvFunction = int32_t (*)(const void* input, uint32_t inputSize, const CntInfo* cntInfo,
                                   void* output, uint32_t outputSize, void* status,
                                   uint32_t ulDllMode);
}

constexpr const char* kWscLibrary = "wscma5.dll";
constexpr const char* kConverterLibrary = "CnvMA5SMAF.dll";
constexpr const char* kWscCnvName = "WscCnv";

} // namespace smaf
