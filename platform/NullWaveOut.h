#pragma once
// The null device: plays on a real-time clock, without sound. Internal to
// platform/.
#include <chrono>
#include <thread>

#include "platform/WaveOutDevice.h"

class NullWaveOut : public WaveOutDevice {
  public:
    NullWaveOut(const WAVEFORMATEX& format, WaveOutProc callback, uintptr_t instance);
    ~NullWaveOut() override;

  protected:
    void Sync() override;
    void StartEngine() override;
    void StopEngine() override;

  private:
    using Clock = std::chrono::steady_clock;

    void Engine();

    // While the queue plays, byte clockBytes was reached at clockStart.
    Clock::time_point clockStart = Clock::now();
    uint64_t clockBytes = 0;
    std::thread engine;
};
