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

// The header of a wider layout: a 40-byte WAVE_FORMAT_EXTENSIBLE "fmt "
// chunk that names its speakers, 68 bytes in all; the sizes as above.
constexpr size_t kExtensibleHeaderBytes = 68;
constexpr size_t kExtensibleDataSizeAt = 64;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

inline void PutExtensibleWaveHeader(uint8_t* header, const WAVEFORMATEX& format,
                                    uint32_t channelMask) {
    // KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT: the format tag in the base
    // GUID.
    uint8_t subtype[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::memset(header, 0, kExtensibleHeaderBytes);
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLittleEndian(header + 16, 40, 4);
    WAVEFORMATEX extensible = format;
    extensible.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    extensible.cbSize = 22;
    std::memcpy(header + 20, &extensible, 18);
    PutLittleEndian(header + 38, format.wBitsPerSample, 2); // valid bits
    PutLittleEndian(header + 40, channelMask, 4);
    subtype[0] = static_cast<uint8_t>(format.wFormatTag);
    std::memcpy(header + 44, subtype, 16);
    std::memcpy(header + 60, "data", 4);
}
