#pragma once
// The system's sound output behind wave-out device id 0: an ALSA PCM on
// Linux, the first winmm device on Windows. Internal to platform/.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/WaveOutDevice.h"

// Plays the queue into a system output. One engine thread makes every call
// of the output (after the open), so the output needs no lock of its own;
// the queue's bytes are copied out under the lock, so a reset may hand the
// headers back at once. Each system supplies the output's calls below.
class SystemWaveOut : public WaveOutDevice {
  public:
    SystemWaveOut(const WAVEFORMATEX& format, WaveOutProc callback, uintptr_t instance);

  protected:
    void StartEngine() override;
    // A derived device calls this in its destructor too: the engine uses
    // the output until it has stopped.
    void StopEngine() override;

    // The output's calls, on the engine thread, without the lock.
    // Bytes it takes now without waiting; nullopt when it can play no more.
    virtual std::optional<uint64_t> OutputRoom() = 0;
    // Bytes of `count` it took; nullopt when it can play no more.
    virtual std::optional<size_t> OutputFeed(const char* bytes, size_t count) = 0;
    // Of the `fed` bytes handed over since the last drop, those heard.
    // allFed: nothing more is queued, so a stream too short to start the
    // output by itself must start now.
    virtual uint64_t OutputHeard(uint64_t fed, bool allFed) = 0;
    // Forgets everything handed over; false when it can play no more.
    virtual bool OutputDrop() = 0;
    virtual void OutputPause(bool pause) = 0;
    // Waits, at most `milliseconds`, for the output to take more.
    virtual void OutputWait(uint32_t milliseconds) = 0;

  private:
    enum class Next { Feed, Drop, Pause, Resume, Broken, Again, Close };

    void Engine();
    // Looks at the queue (under the lock) and copies the next bytes to feed.
    Next Plan(uint64_t room);
    void Wait(bool moreToFeed, bool fedAll);

    std::thread engine;
    // Engine thread only.
    std::vector<char> staging;
    uint64_t seen = 0;   // the reset count the output's contents belong to
    uint64_t fed = 0;    // bytes of that generation handed to the output
    uint64_t queued = 0; // queuedEnd when the last plan was made
    bool outputPaused = false;
    bool broken = false;
};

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
