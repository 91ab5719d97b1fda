#pragma once
// Wave-out: a queue of PCM buffers played by an output device, returned one
// by one through a callback once played. The calls mirror the classic
// wave-out interface the player was designed against; the devices behind
// them are ours:
//   - the system device: an ALSA PCM ("default" unless chosen otherwise),
//     so PulseAudio or PipeWire when they run; the null device when that
//     PCM cannot be opened;
//   - the null device: plays nothing but consumes buffers in real time on a
//     clock and reports an exact position;
//   - a device of the caller's own, made by the factory it hands to
//     WaveOutUseDevice (the tests' capture device, say).
// Device id 0 opens the device chosen by WaveOutUse...Device() below, the
// system device until then.
//
// Buffers that have been played, or dropped by waveOutReset, come back as
// WOM_DONE in the order they were written, on a callback thread of the
// device. The callback must not call back into this layer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/WaveFormat.h"

using MMRESULT = uint32_t;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;
constexpr MMRESULT WAVERR_SYNC = 35; // device is synchronous; open again with WAVE_ALLOWSYNC

// Callback messages (uMsg). WOM_DONE carries the returned WAVEHDR* in param1.
constexpr uint32_t WOM_OPEN = 0x3BB;
constexpr uint32_t WOM_CLOSE = 0x3BC;
constexpr uint32_t WOM_DONE = 0x3BD;

// waveOutOpen flags.
constexpr uint32_t CALLBACK_NULL = 0x00000000;
constexpr uint32_t CALLBACK_FUNCTION = 0x00030000;
constexpr uint32_t CALLBACK_TYPEMASK = 0x00070000;
constexpr uint32_t WAVE_ALLOWSYNC = 0x0002;

// WAVEHDR dwFlags.
constexpr uint32_t WHDR_DONE = 0x01;     // returned by the device
constexpr uint32_t WHDR_PREPARED = 0x02; // waveOutPrepareHeader succeeded
constexpr uint32_t WHDR_INQUEUE = 0x10;  // written and not yet returned

struct WAVEHDR {
    char* lpData;
    uint32_t dwBufferLength; // bytes at lpData, whole frames
    uint32_t dwBytesRecorded;
    uintptr_t dwUser; // the application's own
    uint32_t dwFlags;
    uint32_t dwLoops;
    WAVEHDR* lpNext;
    uintptr_t reserved;
};

// MMTIME wType.
constexpr uint32_t TIME_MS = 0x1;
constexpr uint32_t TIME_SAMPLES = 0x2;
constexpr uint32_t TIME_BYTES = 0x4;

// A position: the caller asks for a unit in wType; a device that cannot give
// it answers in a unit it has and says which in wType.
struct MMTIME {
    uint32_t wType;
    union {
        uint32_t ms;
        uint32_t sample; // frames
        uint32_t cb;
    } u;
};

class WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;
using WaveOutProc = void (*)(HWAVEOUT device, uint32_t msg, uintptr_t instance, uintptr_t param1,
                             uintptr_t param2);

constexpr uint32_t WAVE_DEFAULT_DEVICE = 0;

// Opens device id 0 (the only id) for a PCM format: 8 or 16 bits, 1 to 8
// channels, any positive rate; nBlockAlign and nAvgBytesPerSec are derived
// from those, not trusted. flags: CALLBACK_NULL or CALLBACK_FUNCTION, plus
// WAVE_ALLOWSYNC.
MMRESULT waveOutOpen(HWAVEOUT* device, uint32_t deviceId, const WAVEFORMATEX* format,
                     WaveOutProc callback, uintptr_t instance, uint32_t flags);
// Fails with WAVERR_STILLPLAYING while buffers are queued (reset first).
// Delivers WOM_CLOSE before it returns.
MMRESULT waveOutClose(HWAVEOUT device);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize);
// No-op on a header that is not prepared; WAVERR_STILLPLAYING while queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize);
// Drops everything queued: each header comes back through the callback
// before this returns. The position restarts at 0 and a pause is lifted.
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);
// Played so far since the open or the last reset.
MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, uint32_t timeSize);

// Closes a device: reset, then close. For owners that hold one open device.
struct WaveOutCloser {
    void operator()(HWAVEOUT device) const;
};
using WaveOutHandle = std::unique_ptr<WaveOutDevice, WaveOutCloser>;

enum class WaveOutKind { System, Null, Custom };
WaveOutKind WaveOutGetKind(HWAVEOUT device);

// Makes a device of the caller's own (derived from WaveOutDevice, of kind
// Custom) for an open of device id 0: for the playable format, with the
// open's callback, instance and flags; not started yet. Anything but
// MMSYSERR_NOERROR refuses the open with that code.
using WaveOutFactory =
    std::function<MMRESULT(const WAVEFORMATEX& format, WaveOutProc callback, uintptr_t instance,
                           uint32_t flags, std::unique_ptr<WaveOutDevice>& device)>;

// What device id 0 opens from now on, for the whole process (the command
// line and tests choose; nothing else changes it).
// The system device: the named ALSA PCM, or (unless told otherwise) the
// null device when it cannot be opened. A PCM that opens but refuses the
// format fails the open.
void WaveOutUseSystemDevice(const std::string& alsaPcm = "default", bool nullWhenMissing = true);
// Why the system device last failed to open, in the system's words; empty
// when it has none.
std::string WaveOutSystemProblem();
void WaveOutUseNullDevice();
// A system output the user can name: its name for WaveOutUseSystemDevice
// and the system's description of it (empty when it has none).
struct SystemOutputName {
    std::string name;
    std::string description;
};
// The outputs the system offers (ALSA's PCM hints); empty when it offers
// none or has no sound library.
std::vector<SystemOutputName> WaveOutSystemDevices();
void WaveOutUseDevice(WaveOutFactory factory);
