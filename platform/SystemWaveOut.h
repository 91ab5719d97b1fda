#pragma once
// The system's sound output behind wave-out device id 0: an ALSA PCM on
// Linux, the first winmm device on Windows. Internal to platform/.
#include <memory>
#include <string>

#include "platform/WaveOutDevice.h"

struct SystemWaveOutResult {
    std::unique_ptr<WaveOutDevice> device;
    // There is no such output at all; the caller then plays on the null
    // device. Set only where that is the platform's custom (Linux, where a
    // machine without sound is common); Windows reports the error instead.
    bool missing = false;
    MMRESULT error = MMSYSERR_NOERROR;
    std::string reason; // the system's words for a failed open, where it has some
};

// The device is not started yet. `name` chooses the ALSA PCM on Linux and
// is ignored on Windows.
SystemWaveOutResult OpenSystemWaveOut(const std::string& name, const WAVEFORMATEX& format,
                                      WaveOutProc callback, uintptr_t instance);
