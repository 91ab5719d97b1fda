#pragma once
// The null device (plays on a real-time clock, without sound) and, with a
// WaveCapture, the capture device of tests. Internal to platform/.
#include <chrono>
#include <memory>
#include <thread>

#include "platform/WaveCapture.h"
#include "platform/WaveOutDevice.h"

class NullWaveOut : public WaveOutDevice {
  public:
    // capture null: the null device.
    NullWaveOut(const WAVEFORMATEX& format, WaveOutProc callback, uintptr_t instance,
                std::shared_ptr<WaveCapture> capture);
    ~NullWaveOut() override;

    // Capture only: the capture's Play() and SetPace() land here.
    void PlayMore(size_t bytes);
    void Resync();

  protected:
    MMRESULT Inject(Call call) override;
    void Succeeded(Call call) override;
    void Sync() override;
    void Played(const char* bytes, size_t count) override;
    void Returned() override;
    void WasReset() override;
    uint32_t PositionUnit(uint32_t asked) const override;
    void StartEngine() override;
    void StopEngine() override;

  private:
    using Clock = std::chrono::steady_clock;

    void SyncClock();
    void Engine();

    const std::shared_ptr<WaveCapture> capture;
    // While the queue plays, byte clockBytes was reached at clockStart.
    Clock::time_point clockStart = Clock::now();
    uint64_t clockBytes = 0;
    std::thread engine;
};
