#include "platform/NullWaveOut.h"

#include "platform/QuietThread.h"

NullWaveOut::NullWaveOut(const WAVEFORMATEX& format, WaveOutProc callback, uintptr_t instance,
                         std::shared_ptr<WaveCapture> capture)
    : WaveOutDevice(capture ? WaveOutKind::Capture : WaveOutKind::Null, format, callback, instance),
      capture(std::move(capture)) {}

NullWaveOut::~NullWaveOut() { StopEngine(); }

void NullWaveOut::StartEngine() {
    if (capture) {
        {
            std::lock_guard guard(capture->attachLock);
            capture->attached = this;
        }
        std::lock_guard data(capture->dataLock);
        capture->format = format;
        ++capture->counts.opens;
        return;
    }
    engine = platform::QuietThread(&NullWaveOut::Engine, this);
}

void NullWaveOut::StopEngine() {
    if (capture) {
        std::lock_guard guard(capture->attachLock);
        if (capture->attached == this) {
            capture->attached = nullptr;
            std::lock_guard data(capture->dataLock);
            ++capture->counts.closes;
        }
        return;
    }
    JoinEngine(engine);
}

void NullWaveOut::PlayMore(size_t bytes) {
    std::lock_guard guard(lock);
    if (!paused)
        PlayTo(played + bytes);
}

void NullWaveOut::Resync() {
    std::lock_guard guard(lock);
    Sync();
}

void NullWaveOut::Sync() {
    if (!capture) {
        SyncClock();
        return;
    }
    bool instant;
    {
        std::lock_guard data(capture->dataLock);
        instant = capture->options.pace == WaveCapture::Pace::Instant;
    }
    if (instant && !paused)
        PlayTo(queuedEnd);
}

void NullWaveOut::SyncClock() {
    const Clock::time_point now = Clock::now();
    if (Running()) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - clockStart);
        // 128 bits: hours of nanoseconds times the rate overflow 64.
        const auto frames = static_cast<uint64_t>(static_cast<unsigned __int128>(elapsed.count()) *
                                                  format.nSamplesPerSec / 1000000000u);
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
        const auto due =
            clockStart +
            std::chrono::nanoseconds(static_cast<int64_t>(
                (static_cast<unsigned __int128>(frames) * 1000000000u + format.nSamplesPerSec - 1) /
                format.nSamplesPerSec));
        changed.wait_until(guard, due);
    }
}

MMRESULT NullWaveOut::Inject(Call call) {
    if (!capture)
        return MMSYSERR_NOERROR;
    std::lock_guard data(capture->dataLock);
    const WaveCapture::Options& options = capture->options;
    if (call == Call::Prepare && options.failingPrepares.count(capture->prepareCalls++))
        return MMSYSERR_ERROR;
    if (call == Call::Write && options.failingWrites.count(capture->writeCalls++))
        return MMSYSERR_ERROR;
    return MMSYSERR_NOERROR;
}

void NullWaveOut::Succeeded(Call call) {
    if (!capture)
        return;
    std::lock_guard data(capture->dataLock);
    WaveCapture::Counts& counts = capture->counts;
    switch (call) {
    case Call::Prepare:
        ++counts.prepares;
        break;
    case Call::Unprepare:
        ++counts.unprepares;
        break;
    case Call::Write:
        ++counts.writes;
        break;
    }
}

void NullWaveOut::Played(const char* bytes, size_t count) {
    if (!capture)
        return;
    std::lock_guard data(capture->dataLock);
    const auto* from = reinterpret_cast<const uint8_t*>(bytes);
    capture->bytes.insert(capture->bytes.end(), from, from + count);
}

void NullWaveOut::Returned() {
    if (!capture)
        return;
    std::lock_guard data(capture->dataLock);
    ++capture->counts.returned;
}

void NullWaveOut::WasReset() {
    if (!capture)
        return;
    std::lock_guard data(capture->dataLock);
    capture->resetOffsets.push_back(capture->bytes.size());
}

uint32_t NullWaveOut::PositionUnit(uint32_t asked) const {
    if (capture) {
        std::lock_guard data(capture->dataLock);
        if (capture->options.onlyUnit != 0)
            return capture->options.onlyUnit;
    }
    return WaveOutDevice::PositionUnit(asked);
}
