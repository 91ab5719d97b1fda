// The system device on Windows: the wave-out queue played through the first
// winmm device. Every winmm call happens on the engine thread (after the
// open); the queue's bytes are copied out under the lock, so a reset may
// hand the headers back at once.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/SystemWaveOut.h"
#include "platform/win32/WinmmOutput.h"

namespace {

// Longest wait for the device before the engine looks at the queue again.
constexpr uint32_t kPollMilliseconds = 10;

class WinmmWaveOut : public WaveOutDevice {
  public:
    WinmmWaveOut(std::unique_ptr<WinmmOutput> output, const WAVEFORMATEX& format,
                 WaveOutProc callback, uintptr_t instance)
        : WaveOutDevice(WaveOutKind::System, format, callback, instance),
          output(std::move(output)) {}
    ~WinmmWaveOut() override { StopEngine(); }

  protected:
    void StartEngine() override { engine = std::thread(&WinmmWaveOut::Engine, this); }
    void StopEngine() override { JoinEngine(engine); }

  private:
    enum class Next { Feed, Drop, Pause, Resume, Wait, Again, Close };

    void Engine();
    // Looks at the queue (under the lock) and copies the next bytes to feed.
    Next Plan();

    std::unique_ptr<WinmmOutput> output;
    std::thread engine;
    // Engine thread only.
    std::vector<char> staging;
    uint64_t seen = 0; // the reset count the device's contents belong to
    uint64_t fed = 0;  // bytes of that generation handed to the device
    bool outputPaused = false;
};

WinmmWaveOut::Next WinmmWaveOut::Plan() {
    std::unique_lock guard(lock);
    if (closing)
        return Next::Close;
    if (generation != seen) {
        seen = generation;
        fed = 0;
        return Next::Drop;
    }
    if (paused != outputPaused)
        return paused ? Next::Pause : Next::Resume;
    if (paused || (fed == queuedEnd && played == queuedEnd)) {
        // Idle: the device is asked again once something changed.
        changed.wait(guard);
        return Next::Again;
    }
    if (fed == queuedEnd || !output->HasFreeBlock())
        return Next::Wait;
    const uint64_t bytes = std::min<uint64_t>(queuedEnd - fed, output->BlockBytes());
    staging.resize(static_cast<size_t>(bytes));
    CopyQueued(fed, staging.data(), staging.size());
    return Next::Feed;
}

void WinmmWaveOut::Engine() {
    for (;;) {
        switch (Plan()) {
        case Next::Close:
            return;
        case Next::Drop:
            output->Reset();
            outputPaused = false;
            continue;
        case Next::Pause:
        case Next::Resume:
            outputPaused = !outputPaused;
            output->Pause(outputPaused);
            continue;
        case Next::Again:
            continue;
        case Next::Feed:
            if (!output->Write(staging.data(), staging.size())) {
                // The device refused the bytes: they cannot be heard, so they
                // count as played and nobody waits for them.
                std::lock_guard guard(lock);
                if (generation == seen) {
                    fed = queuedEnd;
                    PlayTo(queuedEnd);
                }
                continue;
            }
            fed += staging.size();
            break;
        case Next::Wait:
            output->WaitForBlock(kPollMilliseconds);
            break;
        }
        const uint64_t heard = std::min(fed, output->Heard());
        std::lock_guard guard(lock);
        if (generation == seen)
            PlayTo(heard);
    }
}

} // namespace

SystemWaveOutResult OpenSystemWaveOut(const std::string& /*name*/, const WAVEFORMATEX& format,
                                      WaveOutProc callback, uintptr_t instance) {
    SystemWaveOutResult result;
    auto output = WinmmOutput::Open(format.nSamplesPerSec, format.nChannels, format.wBitsPerSample,
                                    &result.error);
    // No device is an error here, as the system's own wave-out reports it:
    // the player fails with its result code rather than playing silently.
    if (output)
        result.device =
            std::make_unique<WinmmWaveOut>(std::move(output), format, callback, instance);
    return result;
}
