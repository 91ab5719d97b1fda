#pragma once
// Settings that every encoder of the format table takes: 8 kHz mono,
// 16 bits, 32 kbit/s, quality 40.
#include "job/FormatTable.h"

namespace fixtures {

inline EncoderSettings EveryEncoderTakes() {
    EncoderSettings settings;
    settings.nSamplesPerSec = 8000;
    settings.nChannels = 1;
    settings.wBitsPerSample = 16;
    settings.nBitrate = 32;
    settings.nQuality = 40;
    return settings;
}

} // namespace fixtures
