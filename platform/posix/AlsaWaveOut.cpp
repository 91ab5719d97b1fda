#include "platform/SystemWaveOut.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "platform/QuietThread.h"

namespace {

// alsa-lib is loaded by the first playback, not with the library: most
// processes never play, and its hundreds of symbols would cost each of
// them at start-up.
#define DRELVOX_ALSA_FUNCTIONS(X)                                                                  \
    X(snd_lib_error_set_handler)                                                                   \
    X(snd_pcm_avail_update)                                                                        \
    X(snd_pcm_close)                                                                               \
    X(snd_pcm_delay)                                                                               \
    X(snd_pcm_drop)                                                                                \
    X(snd_pcm_open)                                                                                \
    X(snd_pcm_pause)                                                                               \
    X(snd_pcm_prepare)                                                                             \
    X(snd_pcm_recover)                                                                             \
    X(snd_pcm_set_params)                                                                          \
    X(snd_pcm_start)                                                                               \
    X(snd_pcm_state)                                                                               \
    X(snd_pcm_wait)                                                                                \
    X(snd_pcm_writei)                                                                              \
    X(snd_strerror)

struct AlsaLibrary {
#define DRELVOX_ALSA_POINTER(name) decltype(&::name) name = nullptr;
    DRELVOX_ALSA_FUNCTIONS(DRELVOX_ALSA_POINTER)
#undef DRELVOX_ALSA_POINTER
    bool loaded = false; // every function found
};

// alsa-lib prints every configuration failure (no card, unknown PCM) to
// stderr; the open's result already says that the device is missing.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Loaded once and kept: a device's engine thread may outlive any caller.
const AlsaLibrary& Alsa() {
    static const AlsaLibrary alsa = [] {
        AlsaLibrary library;
        platform::HMODULE module = platform::LoadLibraryA("libasound.so.2");
        if (!module)
            return library;
        library.loaded = true;
#define DRELVOX_ALSA_RESOLVE(name)                                                                 \
    library.name = reinterpret_cast<decltype(&::name)>(platform::GetProcAddress(module, #name));   \
    library.loaded = library.loaded && library.name;
        DRELVOX_ALSA_FUNCTIONS(DRELVOX_ALSA_RESOLVE)
#undef DRELVOX_ALSA_RESOLVE
        if (library.loaded)
            library.snd_lib_error_set_handler(QuietAlsa);
        return library;
    }();
    return alsa;
}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { Alsa().snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Sound the PCM holds ahead of the queue; what still plays after a reset.
constexpr unsigned kLatencyMicroseconds = 100000;
// Longest wait for the PCM before the engine looks at the queue again.
constexpr int kPollMilliseconds = 10;

// Plays the queue into the PCM. Every ALSA call happens on the engine
// thread (after the open); the queue's bytes are copied out under the lock,
// so a reset may hand the headers back at once.
class AlsaWaveOut : public WaveOutDevice {
  public:
    AlsaWaveOut(PcmHandle pcm, const WAVEFORMATEX& format, WaveOutProc callback, uintptr_t instance)
        : WaveOutDevice(WaveOutKind::System, format, callback, instance), pcm(std::move(pcm)) {}
    ~AlsaWaveOut() override { StopEngine(); }

  protected:
    void StartEngine() override { engine = platform::QuietThread(&AlsaWaveOut::Engine, this); }
    void StopEngine() override { JoinEngine(engine); }

  private:
    enum class Next { Feed, Drop, Pause, Resume, Broken, Again, Close };

    void Engine();
    // Looks at the queue (under the lock) and copies the next bytes to feed.
    Next Plan(snd_pcm_sframes_t space);
    // How much of what was fed has been heard; handles an underrun.
    uint64_t Heard();
    void Wait(bool moreToFeed, bool fedAll);
    // False when the PCM cannot go on.
    bool Recover(long error);

    const AlsaLibrary& alsa = Alsa();
    PcmHandle pcm;
    std::thread engine;
    // Engine thread only.
    std::vector<char> staging;
    uint64_t seen = 0;   // the reset count the PCM's contents belong to
    uint64_t fed = 0;    // bytes of that generation handed to the PCM
    uint64_t queued = 0; // queuedEnd when the last plan was made
    bool pcmPaused = false;
    bool broken = false;
};

AlsaWaveOut::Next AlsaWaveOut::Plan(snd_pcm_sframes_t space) {
    std::unique_lock guard(lock);
    if (closing)
        return Next::Close;
    if (generation != seen) {
        seen = generation;
        fed = 0;
        return Next::Drop;
    }
    if (broken)
        return Next::Broken;
    if (paused != pcmPaused)
        return paused ? Next::Pause : Next::Resume;
    queued = queuedEnd;
    if (paused || (fed == queuedEnd && played == queuedEnd)) {
        // Idle: the PCM is asked again once something changed.
        changed.wait(guard);
        return Next::Again;
    }
    const uint64_t bytes =
        std::min<uint64_t>(queuedEnd - fed, static_cast<uint64_t>(space) * frameBytes);
    staging.resize(static_cast<size_t>(bytes));
    CopyQueued(fed, staging.data(), staging.size());
    return Next::Feed;
}

void AlsaWaveOut::Engine() {
    snd_pcm_t* out = pcm.get();
    for (;;) {
        snd_pcm_sframes_t space = 0;
        if (!broken && !pcmPaused) {
            space = alsa.snd_pcm_avail_update(out);
            if (space < 0) {
                broken = !Recover(space);
                continue;
            }
        }
        switch (Plan(space)) {
        case Next::Close:
            return;
        case Next::Drop:
            alsa.snd_pcm_drop(out);
            broken = alsa.snd_pcm_prepare(out) < 0;
            pcmPaused = false;
            continue;
        case Next::Pause:
            if (alsa.snd_pcm_state(out) == SND_PCM_STATE_RUNNING)
                alsa.snd_pcm_pause(out, 1); // a PCM that cannot pause plays out its buffer
            pcmPaused = true;
            continue;
        case Next::Resume:
            if (alsa.snd_pcm_state(out) == SND_PCM_STATE_PAUSED)
                alsa.snd_pcm_pause(out, 0);
            pcmPaused = false;
            continue;
        case Next::Broken: {
            // Nothing can be heard any more; hand every buffer back so that
            // nobody waits for it.
            std::unique_lock guard(lock);
            if (generation == seen && !closing) {
                PlayTo(queuedEnd);
                changed.wait(guard);
            }
            continue;
        }
        case Next::Again:
            continue;
        case Next::Feed:
            break;
        }

        bool fedAll = staging.empty();
        if (!staging.empty()) {
            const snd_pcm_sframes_t frames =
                alsa.snd_pcm_writei(out, staging.data(), staging.size() / frameBytes);
            if (frames < 0) {
                broken = !Recover(frames);
                continue;
            }
            fed += static_cast<uint64_t>(frames) * frameBytes;
            fedAll = static_cast<size_t>(frames) * frameBytes == staging.size();
        }
        // A stream shorter than the PCM's buffer never reaches the start
        // threshold: start it once everything queued is in.
        snd_pcm_sframes_t delay = 0;
        if (fed == queued && alsa.snd_pcm_state(out) == SND_PCM_STATE_PREPARED &&
            alsa.snd_pcm_delay(out, &delay) == 0 && delay > 0)
            alsa.snd_pcm_start(out);

        const uint64_t heard = Heard();
        {
            std::lock_guard guard(lock);
            if (generation == seen)
                PlayTo(heard);
        }
        Wait(fed < queued, fedAll);
    }
}

uint64_t AlsaWaveOut::Heard() {
    snd_pcm_t* out = pcm.get();
    snd_pcm_sframes_t delay = 0;
    if (alsa.snd_pcm_delay(out, &delay) < 0 || delay < 0) {
        // An underrun: everything fed has been played.
        delay = 0;
        if (alsa.snd_pcm_state(out) == SND_PCM_STATE_XRUN)
            alsa.snd_pcm_prepare(out);
    }
    const uint64_t pending = static_cast<uint64_t>(delay) * frameBytes;
    return fed - std::min(fed, pending);
}

void AlsaWaveOut::Wait(bool moreToFeed, bool fedAll) {
    if (moreToFeed) {
        // Room was short: wait for the PCM to take more.
        if (!fedAll || staging.empty())
            alsa.snd_pcm_wait(pcm.get(), kPollMilliseconds);
        return;
    }
    // All fed: wait for it to be heard, or for news from the queue.
    std::unique_lock guard(lock);
    if (!closing && generation == seen && queuedEnd == queued)
        changed.wait_for(guard, std::chrono::milliseconds(kPollMilliseconds));
}

bool AlsaWaveOut::Recover(long error) {
    if (error == -EAGAIN)
        return true;
    return alsa.snd_pcm_recover(pcm.get(), static_cast<int>(error), 1) >= 0;
}

} // namespace

SystemWaveOutResult OpenSystemWaveOut(const std::string& pcmName, const WAVEFORMATEX& format,
                                      WaveOutProc callback, uintptr_t instance) {
    const AlsaLibrary& alsa = Alsa();
    SystemWaveOutResult result;
    snd_pcm_t* raw = nullptr;
    if (!alsa.loaded) {
        result.missing = true;
        result.error = MMSYSERR_BADDEVICEID;
        result.reason = "no ALSA library (libasound.so.2)";
        return result;
    }
    // Non-blocking: a busy device fails at once instead of holding the open.
    if (const int error =
            alsa.snd_pcm_open(&raw, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        error < 0) {
        result.missing = true;
        result.error = MMSYSERR_BADDEVICEID;
        result.reason = pcmName + ": " + alsa.snd_strerror(error);
        return result;
    }
    PcmHandle pcm(raw);
    const snd_pcm_format_t sampleFormat =
        format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // Resampling allowed, so "default" takes any rate the hardware lacks.
    if (alsa.snd_pcm_set_params(pcm.get(), sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED,
                                format.nChannels, format.nSamplesPerSec, 1,
                                kLatencyMicroseconds) < 0) {
        result.error = WAVERR_BADFORMAT;
        return result;
    }
    result.device = std::make_unique<AlsaWaveOut>(std::move(pcm), format, callback, instance);
    return result;
}
