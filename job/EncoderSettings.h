#pragma once
#include <cstdint>

// The output formats and the settings of one conversion: what a host hands
// to the control's Convert, without the format table that interprets them.

enum class FormatId { Wav, Mp3, Ogg, Aac, Mp4, Amr, Mmf, Wma, Flac, Opus };

// Every setting a conversion method takes, whatever its format. Each
// format's row packs the ones it uses into its encoder's own record.
struct EncoderSettings {
    uint32_t nSamplesPerSec = 0;
    uint16_t nChannels = 0;
    uint16_t wBitsPerSample = 0;
    bool bFloat = false; // the width is IEEE float's (32 or 64), where the format writes it
    uint32_t nBitrate = 0; // kbit/s
    bool bVBR = false;
    int32_t nQuality = 0;
    bool bADPCM = false;
    int16_t nMode = 0;
    bool bDTX = false;
    int32_t nLevel = 0; // FLAC's compression level
    // The control's extended mode, which the control sets from its own
    // setting: what the command writes beyond what the control's hosts get.
    bool bExtended = false;
};
