#pragma once
// The runtime's one audio codec and the formats it offers.
#include <cstdint>
#include <span>

struct WmaCodecFormat {
    uint32_t sampleRate;
    uint16_t channels;
    uint32_t bitsPerSecond;
};

// In the order GetCodecFormat enumerates them: by rate, then channels, then
// bit rate. 16-bit samples throughout.
std::span<const WmaCodecFormat> WmaCodecFormats();

// The preprocessing passes a two-pass format lets a writer run at most.
constexpr uint32_t kWmaMaxPreprocessingPasses = 2;
