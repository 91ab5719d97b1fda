#pragma once
// The canonical 44-byte RIFF/WAVE header: "RIFF", size, "WAVE", a 16-byte
// "fmt " chunk, "data", size.
#include <cstdint>
#include <cstring>

#include "engine/ByteOrder.h"
#include "platform/WaveFormat.h"

constexpr size_t kWaveHeaderBytes = 44;
constexpr size_t kRiffSizeAt = 4;
constexpr size_t kDataSizeAt = 40;

// Both sizes are left 0, for the writer to fill in once it knows them.
inline void PutWaveHeader(uint8_t* header, const WAVEFORMATEX& format) {
    std::memset(header, 0, kWaveHeaderBytes);
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLittleEndian(header + 16, 16, 4);
    std::memcpy(header + 20, &format, 16);
    std::memcpy(header + 36, "data", 4);
}
