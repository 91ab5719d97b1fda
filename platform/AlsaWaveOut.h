#pragma once
// The system device: an ALSA PCM fed from the wave-out queue. Internal to
// platform/.
#include <memory>
#include <string>

#include "platform/WaveOutDevice.h"

struct AlsaOpenResult {
    std::unique_ptr<WaveOutDevice> device;
    bool pcmMissing = false; // the PCM could not be opened at all
    MMRESULT error = MMSYSERR_NOERROR;
};

// The device is not started yet.
AlsaOpenResult OpenAlsaWaveOut(const std::string& pcmName, const WAVEFORMATEX& format,
                               WaveOutProc callback, uintptr_t instance);
