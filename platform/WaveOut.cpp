/*
 * Implements the wave-out calls over WaveOutDevice. waveOutOpen checks its arguments and format,
 * copies the process-wide device choice under choiceLock, builds a factory-made, null or system
 * device and starts it. The other calls check the handle and sizes and forward to the device. The
 * choice and the last system failure text share choiceLock, which is held only to copy or replace
 * them, never while a device is being opened.
 */
#include "platform/WaveOut.h"

#include <mutex>

#include "platform/SystemWaveOut.h"
#include "platform/NullWaveOut.h"
#include "platform/WaveOutDevice.h"

namespace {

// What device id 0 stands for: process-wide, like a system's device list.
struct DeviceChoice {
    // These defaults are what device 0 opens before any WaveOutUse...Device call: the ALSA PCM
    // "default", falling back to the null device.
    WaveOutKind kind = WaveOutKind::System;
    std::string alsaPcm = "default";
    bool nullWhenMissing = true;
    WaveOutFactory factory;
};

std::string& SystemProblem() {
    static std::string problem;
    return problem;
}

std::mutex choiceLock;
// Callers hold choiceLock; Choose replaces the whole choice at once, so an open never copies half
// of an old one.
DeviceChoice& Choice() {
    static DeviceChoice choice;
    return choice;
}

void Choose(DeviceChoice next) {
    std::lock_guard guard(choiceLock);
    Choice() = std::move(next);
}

constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kMaxRate = 1000000;

// The record the device plays: PCM with the sizes derived from width,
// channels and rate.
bool PlayableFormat(const WAVEFORMATEX& in, WAVEFORMATEX& out) {
    // Accepts only 8- or 16-bit PCM, 1 to 8 channels and 1 to 1000000 Hz. The caller's sizes are
    // recomputed: 44100 Hz, 2 channels and 16 bits give 4-byte frames and 176400 bytes per second.
    if (in.wFormatTag != WAVE_FORMAT_PCM || (in.wBitsPerSample != 8 && in.wBitsPerSample != 16) ||
        in.nChannels < 1 || in.nChannels > kMaxChannels || in.nSamplesPerSec < 1 ||
        in.nSamplesPerSec > kMaxRate)
        return false;
    out = PcmFormat(in.nSamplesPerSec, in.nChannels, in.wBitsPerSample);
    return true;
}

} // namespace

MMRESULT waveOutOpen(HWAVEOUT* device, uint32_t deviceId, const WAVEFORMATEX* format,
                     WaveOutProc callback, uintptr_t instance, uint32_t flags) {
    // *device is cleared only after the pointer check, so every later failure leaves the caller a
    // null handle.
    if (!device || !format)
        return MMSYSERR_INVALPARAM;
    *device = nullptr;
    if (deviceId != WAVE_DEFAULT_DEVICE)
        return MMSYSERR_BADDEVICEID;
    // Only the callback type is checked; WAVE_ALLOWSYNC and other bits outside the mask pass
    // through to the factory.
    const uint32_t callbackType = flags & CALLBACK_TYPEMASK;
    if (callbackType != CALLBACK_NULL && callbackType != CALLBACK_FUNCTION)
        return MMSYSERR_INVALFLAG;
    if (callbackType == CALLBACK_FUNCTION && !callback)
        return MMSYSERR_INVALPARAM;
    // With CALLBACK_NULL any callback passed is dropped, so the device posts no messages.
    if (callbackType == CALLBACK_NULL)
        callback = nullptr;
    WAVEFORMATEX playable{};
    if (!PlayableFormat(*format, playable))
        return WAVERR_BADFORMAT;

    // This copy lets the factory or system open run without choiceLock; a Choose during the open
    // affects only later opens.
    DeviceChoice choice;
    {
        std::lock_guard guard(choiceLock);
        choice = Choice();
    }
    std::unique_ptr<WaveOutDevice> opened;
    switch (choice.kind) {
    case WaveOutKind::Custom:
        // A nonzero code from the factory is returned as it is. A factory that reports success
        // without a device fails with MMSYSERR_ERROR.
        if (const MMRESULT refused = choice.factory(playable, callback, instance, flags, opened))
            return refused;
        if (!opened)
            return MMSYSERR_ERROR;
        break;
    case WaveOutKind::Null:
        opened = std::make_unique<NullWaveOut>(playable, callback, instance);
        break;
    case WaveOutKind::System: {
        SystemWaveOutResult system = OpenSystemWaveOut(choice.alsaPcm, playable, callback, instance);
        // The reason is recorded on every failed system open, even one that falls back to the null
        // device. A successful open leaves the previous reason in place.
        if (!system.device) {
            std::lock_guard guard(choiceLock);
            SystemProblem() = system.reason;
        }
        // The open falls back only when the output is missing and the choice allows it. An output
        // that exists but refuses the format returns its error.
        if (system.missing && choice.nullWhenMissing)
            opened = std::make_unique<NullWaveOut>(playable, callback, instance);
        else if (!system.device)
            return system.error;
        else
            opened = std::move(system.device);
        break;
    }
    }
    // The device is started before the handle reaches the caller, so WOM_OPEN is posted before any
    // other call can touch it.
    opened->Start();
    *device = opened.release();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
    if (!device)
        return MMSYSERR_INVALHANDLE;
    // The device is deleted only when Close succeeds. On WAVERR_STILLPLAYING the handle stays
    // valid for a reset and another close.
    const MMRESULT result = device->Close();
    if (result == MMSYSERR_NOERROR)
        std::unique_ptr<WaveOutDevice> release(device);
    return result;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize) {
    if (!device)
        return MMSYSERR_INVALHANDLE;
    // Sizes smaller than this layer's WAVEHDR are refused before the device reads or writes the
    // header.
    if (headerSize < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    return device->Prepare(header);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize) {
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (headerSize < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    return device->Unprepare(header);
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize) {
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (headerSize < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    return device->Write(header);
}

MMRESULT waveOutReset(HWAVEOUT device) { return device ? device->Reset() : MMSYSERR_INVALHANDLE; }

MMRESULT waveOutPause(HWAVEOUT device) { return device ? device->Pause() : MMSYSERR_INVALHANDLE; }

MMRESULT waveOutRestart(HWAVEOUT device) {
    return device ? device->Restart() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, uint32_t timeSize) {
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (timeSize < sizeof(MMTIME))
        return MMSYSERR_INVALPARAM;
    return device->GetPosition(time);
}

// A null handle is ignored, so an empty WaveOutHandle closes nothing.
void WaveOutCloser::operator()(HWAVEOUT device) const {
    if (!device)
        return;
    // Another thread may still slip a write in between; reset until closed.
    do
        waveOutReset(device);
    while (waveOutClose(device) == WAVERR_STILLPLAYING);
}

WaveOutKind WaveOutGetKind(HWAVEOUT device) { return device->Kind(); }

void WaveOutUseSystemDevice(const std::string& alsaPcm, bool nullWhenMissing) {
    // Replacing the choice also clears any factory; devices already open keep what they were
    // opened as.
    Choose({WaveOutKind::System, alsaPcm, nullWhenMissing, nullptr});
}

// The lock is needed because an open may be writing the text at the same time.
std::string WaveOutSystemProblem() {
    std::lock_guard guard(choiceLock);
    return SystemProblem();
}

void WaveOutUseNullDevice() { Choose({WaveOutKind::Null, "", true, nullptr}); }

void WaveOutUseDevice(WaveOutFactory factory) {
    Choose({WaveOutKind::Custom, "", true, std::move(factory)});
}
