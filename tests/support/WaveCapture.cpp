/*
 * Connects the wave-out layer to a WaveCapture. WaveOutUseCaptureDevice installs a factory that
 * builds a CaptureWaveOut for each open, and that device reports its opens, closes, played bytes,
 * resets and header calls into the shared capture. The capture's Play and SetPace reach the device
 * through the raw attached pointer, which StartEngine sets and StopEngine clears under attachLock.
 * Every write into the capture takes dataLock, and the code keeps the lock order attachLock, then
 * the device lock, then dataLock.
 */
#include "support/WaveCapture.h"

#include "platform/WaveOutDevice.h"

// Plays into a WaveCapture: at once or when the test says, counting the
// calls and failing the ones the test chose.
class CaptureWaveOut final : public WaveOutDevice {
  public:
    CaptureWaveOut(const WAVEFORMATEX& format, WaveOutProc callback, uintptr_t instance,
                   std::shared_ptr<WaveCapture> capture)
        : WaveOutDevice(WaveOutKind::Custom, format, callback, instance),
          capture(std::move(capture)) {}
    // Calling StopEngine here means a destroyed device never stays attached to a capture that
    // outlives it; in a destructor the call resolves to this class's override.
    ~CaptureWaveOut() override { StopEngine(); }

    // The capture's Play() and SetPace() land here.
    void PlayMore(size_t bytes) {
        std::lock_guard guard(lock);
        // While paused, a Manual-pace Play request is dropped rather than saved for later.
        if (!paused)
            PlayTo(played + bytes);
    }
    void Resync() {
        std::lock_guard guard(lock);
        Sync();
    }

    // A call the test chose fails before it takes effect; the numbering
    // counts the calls that would change the header, failures included.
    MMRESULT Prepare(WAVEHDR* header) override {
        const bool fresh = header && !(header->dwFlags & WHDR_PREPARED);
        // Only a prepare of an unprepared header advances the failure numbering. With
        // failingPrepares {1}, the first fresh prepare is call 0 and succeeds, and the second is
        // call 1 and fails. Re-preparing an already prepared header takes no number.
        if (fresh && Fails(capture->options.failingPrepares, capture->prepareCalls))
            return MMSYSERR_ERROR;
        const MMRESULT result = WaveOutDevice::Prepare(header);
        if (fresh && result == MMSYSERR_NOERROR)
            Count(capture->counts.prepares);
        return result;
    }
    MMRESULT Unprepare(WAVEHDR* header) override {
        const bool prepared = header && (header->dwFlags & WHDR_PREPARED);
        const MMRESULT result = WaveOutDevice::Unprepare(header);
        if (prepared && result == MMSYSERR_NOERROR)
            Count(capture->counts.unprepares);
        return result;
    }
    MMRESULT Write(WAVEHDR* header) override {
        const bool writable =
            header && (header->dwFlags & WHDR_PREPARED) && !(header->dwFlags & WHDR_INQUEUE);
        // The failure numbering counts only headers that are prepared and not already queued,
        // while writes counts every successful write.
        if (writable && Fails(capture->options.failingWrites, capture->writeCalls))
            return MMSYSERR_ERROR;
        const MMRESULT result = WaveOutDevice::Write(header);
        if (result == MMSYSERR_NOERROR)
            Count(capture->counts.writes);
        return result;
    }

  protected:
    void StartEngine() override {
        {
            std::lock_guard guard(capture->attachLock);
            // A later open replaces the attached device; attachLock is released before dataLock is
            // taken to record the open.
            capture->attached = this;
        }
        std::lock_guard data(capture->dataLock);
        capture->format = format;
        ++capture->counts.opens;
    }
    void StopEngine() override {
        std::lock_guard guard(capture->attachLock);
        // Only the attached device detaches and counts a close, so a device that closes after
        // another has opened leaves the newer attachment and the close count alone.
        if (capture->attached == this) {
            capture->attached = nullptr;
            std::lock_guard data(capture->dataLock);
            ++capture->counts.closes;
        }
    }
    void Sync() override {
        // The pace is read in its own scope so dataLock is not held while PlayTo runs, since
        // Played and Returned take dataLock themselves.
        bool instant;
        {
            std::lock_guard data(capture->dataLock);
            instant = capture->options.pace == WaveCapture::Pace::Instant;
        }
        // Instant plays everything queued so far; Manual leaves it for Play.
        if (instant && !paused)
            PlayTo(queuedEnd);
    }
    void Played(const char* bytes, size_t count) override {
        std::lock_guard data(capture->dataLock);
        const auto* from = reinterpret_cast<const uint8_t*>(bytes);
        capture->bytes.insert(capture->bytes.end(), from, from + count);
    }
    void Returned() override { Count(capture->counts.returned); }
    void WasReset() override {
        std::lock_guard data(capture->dataLock);
        // Records how many bytes had been played when the reset came, for ResetOffsets.
        capture->resetOffsets.push_back(capture->bytes.size());
    }
    uint32_t PositionUnit(uint32_t asked) const override {
        std::lock_guard data(capture->dataLock);
        if (capture->options.onlyUnit != 0)
            return capture->options.onlyUnit;
        return WaveOutDevice::PositionUnit(asked);
    }

  private:
    bool Fails(const std::set<int>& failing, int& calls) {
        std::lock_guard data(capture->dataLock);
        // calls advances on every check, so the calls that fail take numbers too.
        return failing.count(calls++) > 0;
    }
    void Count(int& counter) {
        std::lock_guard data(capture->dataLock);
        ++counter;
    }

    // Shared with the factory and the test, so the capture stays alive while this device exists.
    const std::shared_ptr<WaveCapture> capture;
};

WaveCapture::WaveCapture(Options options) : options(std::move(options)) {}

WaveCapture::WaveCapture(Pace pace, uint32_t onlyUnit) {
    options.pace = pace;
    options.onlyUnit = onlyUnit;
}

void WaveCapture::Play(size_t count) {
    // attachLock is held across PlayMore, so a closing device's StopEngine waits for the call to
    // end; with no device open the request is dropped.
    std::lock_guard guard(attachLock);
    if (attached)
        attached->PlayMore(count);
}

void WaveCapture::SetPace(Pace pace) {
    std::lock_guard guard(attachLock);
    {
        // dataLock is released before Resync takes the device lock, which keeps the lock order.
        std::lock_guard data(dataLock);
        options.pace = pace;
    }
    if (attached)
        attached->Resync();
}

WaveCapture::Options WaveCapture::GetOptions() const {
    std::lock_guard data(dataLock);
    return options;
}

std::vector<uint8_t> WaveCapture::Bytes() const {
    std::lock_guard data(dataLock);
    return bytes;
}

std::vector<size_t> WaveCapture::ResetOffsets() const {
    std::lock_guard data(dataLock);
    return resetOffsets;
}

WAVEFORMATEX WaveCapture::Format() const {
    std::lock_guard data(dataLock);
    return format;
}

WaveCapture::Counts WaveCapture::GetCounts() const {
    std::lock_guard data(dataLock);
    return counts;
}

void WaveOutUseCaptureDevice(std::shared_ptr<WaveCapture> capture) {
    if (!capture)
        capture = std::make_shared<WaveCapture>();
    // The lambda holds the shared capture, so the capture lives as long as the factory stays
    // installed.
    WaveOutUseDevice([capture](const WAVEFORMATEX& format, WaveOutProc callback, uintptr_t instance,
                               uint32_t flags, std::unique_ptr<WaveOutDevice>& device) -> MMRESULT {
        // Read through GetOptions, under dataLock, at each open.
        if (capture->GetOptions().syncOnly && !(flags & WAVE_ALLOWSYNC))
            return WAVERR_SYNC;
        device = std::make_unique<CaptureWaveOut>(format, callback, instance, capture);
        return MMSYSERR_NOERROR;
    });
}
