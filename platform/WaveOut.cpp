#include "platform/WaveOut.h"

#include <mutex>

#include "platform/SystemWaveOut.h"
#include "platform/NullWaveOut.h"
#include "platform/WaveCapture.h"
#include "platform/WaveOutDevice.h"

namespace {

// What device id 0 stands for: process-wide, like a system's device list.
struct DeviceChoice {
    WaveOutKind kind = WaveOutKind::System;
    std::string alsaPcm = "default";
    std::shared_ptr<WaveCapture> capture;
    bool nullWhenMissing = true;
};

std::string& SystemProblem() {
    static std::string problem;
    return problem;
}

std::mutex choiceLock;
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
    if (!device || !format)
        return MMSYSERR_INVALPARAM;
    *device = nullptr;
    if (deviceId != WAVE_DEFAULT_DEVICE)
        return MMSYSERR_BADDEVICEID;
    const uint32_t callbackType = flags & CALLBACK_TYPEMASK;
    if (callbackType != CALLBACK_NULL && callbackType != CALLBACK_FUNCTION)
        return MMSYSERR_INVALFLAG;
    if (callbackType == CALLBACK_FUNCTION && !callback)
        return MMSYSERR_INVALPARAM;
    if (callbackType == CALLBACK_NULL)
        callback = nullptr;
    WAVEFORMATEX playable{};
    if (!PlayableFormat(*format, playable))
        return WAVERR_BADFORMAT;

    DeviceChoice choice;
    {
        std::lock_guard guard(choiceLock);
        choice = Choice();
    }
    std::unique_ptr<WaveOutDevice> opened;
    switch (choice.kind) {
    case WaveOutKind::Capture:
        if (choice.capture->GetOptions().syncOnly && !(flags & WAVE_ALLOWSYNC))
            return WAVERR_SYNC;
        opened = std::make_unique<NullWaveOut>(playable, callback, instance, choice.capture);
        break;
    case WaveOutKind::Null:
        opened = std::make_unique<NullWaveOut>(playable, callback, instance, nullptr);
        break;
    case WaveOutKind::System: {
        SystemWaveOutResult system = OpenSystemWaveOut(choice.alsaPcm, playable, callback, instance);
        if (!system.device) {
            std::lock_guard guard(choiceLock);
            SystemProblem() = system.reason;
        }
        if (system.missing && choice.nullWhenMissing)
            opened = std::make_unique<NullWaveOut>(playable, callback, instance, nullptr);
        else if (!system.device)
            return system.error;
        else
            opened = std::move(system.device);
        break;
    }
    }
    opened->Start();
    *device = opened.release();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
    if (!device)
        return MMSYSERR_INVALHANDLE;
    const MMRESULT result = device->Close();
    if (result == MMSYSERR_NOERROR)
        std::unique_ptr<WaveOutDevice> release(device);
    return result;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize) {
    if (!device)
        return MMSYSERR_INVALHANDLE;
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
    Choose({WaveOutKind::System, alsaPcm, nullptr, nullWhenMissing});
}

std::string WaveOutSystemProblem() {
    std::lock_guard guard(choiceLock);
    return SystemProblem();
}

void WaveOutUseNullDevice() { Choose({WaveOutKind::Null, "", nullptr}); }

void WaveOutUseCaptureDevice(std::shared_ptr<WaveCapture> capture) {
    if (!capture)
        capture = std::make_shared<WaveCapture>();
    Choose({WaveOutKind::Capture, "", std::move(capture)});
}
