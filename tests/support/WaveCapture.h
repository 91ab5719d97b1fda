#pragma once
// The capture device for tests: device id 0 opens it after
// WaveOutUseCaptureDevice(capture), through the wave-out layer's device
// factory. It keeps every byte it plays and counts the calls it receives;
// the test sets the pace at which it plays, the unit it reports positions
// in, and which calls fail. One device open at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/WaveOut.h"

class CaptureWaveOut;

class WaveCapture {
  public:
    enum class Pace {
        Instant, // each buffer is played as soon as it is written
        Manual,  // only what Play() asks for is played
    };

    struct Options {
        Pace pace = Pace::Instant;
        // TIME_BYTES, TIME_SAMPLES or TIME_MS: positions come in this unit
        // whatever the caller asks for. 0: in the unit asked for.
        uint32_t onlyUnit = 0;
        // Opening without WAVE_ALLOWSYNC answers WAVERR_SYNC.
        bool syncOnly = false;
        // Numbers (from 0, failures included) of the calls that fail with
        // MMSYSERR_ERROR.
        std::set<int> failingPrepares;
        std::set<int> failingWrites;
    };

    struct Counts {
        int opens = 0;
        int closes = 0;
        int prepares = 0;   // succeeded
        int unprepares = 0; // of prepared headers
        int writes = 0;     // succeeded
        int returned = 0;   // headers handed back (played or reset)
        int Queued() const { return writes - returned; }
    };

    WaveCapture() : WaveCapture(Options{}) {}
    explicit WaveCapture(Options options);
    explicit WaveCapture(Pace pace, uint32_t onlyUnit = 0);

    // Manual pace: plays up to `bytes` more of what is queued now.
    void Play(size_t bytes);
    // Instant plays everything queued at once.
    void SetPace(Pace pace);

    Options GetOptions() const;
    std::vector<uint8_t> Bytes() const;       // played, in order
    std::vector<size_t> ResetOffsets() const; // Bytes().size() at each reset
    WAVEFORMATEX Format() const;              // of the last open
    Counts GetCounts() const;

  private:
    friend class CaptureWaveOut;

    // Lock order: attachLock, then the device's lock, then dataLock.
    mutable std::mutex attachLock;
    CaptureWaveOut* attached = nullptr;

    mutable std::mutex dataLock;
    Options options;
    std::vector<uint8_t> bytes;
    std::vector<size_t> resetOffsets;
    WAVEFORMATEX format{};
    Counts counts;
    int prepareCalls = 0;
    int writeCalls = 0;
};

// Device id 0 opens a capture device over `capture` (a fresh one when null)
// from now on.
void WaveOutUseCaptureDevice(std::shared_ptr<WaveCapture> capture);
