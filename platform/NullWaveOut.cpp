/*
 * Plays the queue against a steady clock. The engine thread sleeps until the oldest header is due
 * or something changes. Sync turns the time since clockStart into frames and hands PlayTo the byte
 * reached, restarting the anchor whenever play stops.
 */
#include "platform/NullWaveOut.h"

#include "platform/QuietThread.h"

NullWaveOut::NullWaveOut(const WAVEFORMATEX& format, WaveOutProc callback, uintptr_t instance)
    : WaveOutDevice(WaveOutKind::Null, format, callback, instance) {}

NullWaveOut::~NullWaveOut() { StopEngine(); }

void NullWaveOut::StartEngine() { engine = platform::QuietThread(&NullWaveOut::Engine, this); }

void NullWaveOut::StopEngine() { JoinEngine(engine); }

void NullWaveOut::Sync() {
    const Clock::time_point now = Clock::now();
    if (Running()) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - clockStart);
        // 128 bits: hours of nanoseconds times the rate overflow 64.
        const auto frames = static_cast<uint64_t>(static_cast<unsigned __int128>(elapsed.count()) *
                                                  format.nSamplesPerSec / 1000000000u);
        // Example: 2 s elapsed at 44100 Hz is 88200 frames; with 4-byte frames PlayTo gets
        // clockBytes + 352800.
        PlayTo(clockBytes + frames * frameBytes);
        if (Running())
            return;
    }
    // Stopped, paused or out of data: the clock restarts when play resumes.
    clockStart = now;
    clockBytes = played;
}

void NullWaveOut::Engine() {
    std::unique_lock guard(lock);
    while (!closing) {
        Sync();
        if (!Running()) {
            changed.wait(guard);
            continue;
        }
        // The oldest header's last frame is due this long after clockStart.
        const uint64_t frames = (played + BytesToFirstReturn() - clockBytes) / frameBytes;
        // Rounded up, so the wait never ends before the frame is due: one frame at 44100 Hz waits
        // 22676 ns, not 22675.
        const auto due =
            clockStart +
            std::chrono::nanoseconds(static_cast<int64_t>(
                (static_cast<unsigned __int128>(frames) * 1000000000u + format.nSamplesPerSec - 1) /
                format.nSamplesPerSec));
        changed.wait_until(guard, due);
    }
}
