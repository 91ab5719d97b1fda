#pragma once
// CnvMA5SMAF.dll: writes the SMAF file for wscma5.dll once that library has
// checked the WAVE image. Its one export is our own interface between the
// two libraries.
#include <cstdint>

namespace smaf {

struct SmafRequest {
    const uint8_t* samples; // little-endian 16-bit, interleaved
    uint32_t frames;
    uint32_t sampleRate;
    uint16_t channels; // 1 or 2
    bool adpcm;        // Yamaha 4-bit ADPCM, else 16-bit PCM
    uint8_t contentsClass;
    uint8_t contentsType;
};

extern "C" {
// Result: the SMAF bytes stored in output; kOutputTooSmall (nothing stored);
// or kFailed with *status holding the reason.
using SmafWriteFunction = int32_t (*)(const SmafRequest* request, uint8_t* output,
                                      uint32_t outputSize, uint32_t* status);
}

constexpr const char* kSmafWriteName = "CnvMA5SMAF_Write";

} // namespace smaf
