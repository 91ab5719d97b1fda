#pragma once
#include <cstdint>

// The 18-byte little-endian PCM format record every codec carries.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "format record must keep its file layout");

constexpr uint16_t WAVE_FORMAT_PCM = 1;
