#include "platform/SystemWaveOut.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/DynamicLibrary.h"
#include "platform/WaveOut.h"

namespace {

// alsa-lib is loaded by the first playback, not with the library: most
// processes never play, and its hundreds of symbols would cost each of
// them at start-up.
#define DRELVOX_ALSA_FUNCTIONS(X)                                                                  \
    X(snd_device_name_free_hint)                                                                   \
    X(snd_device_name_get_hint)                                                                    \
    X(snd_device_name_hint)                                                                        \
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
// Plays into an ALSA PCM.
class AlsaWaveOut final : public SystemWaveOut {
  public:
    AlsaWaveOut(PcmHandle pcm, const WAVEFORMATEX& format, WaveOutProc callback, uintptr_t instance)
        : SystemWaveOut(format, callback, instance), pcm(std::move(pcm)) {}
    ~AlsaWaveOut() override { StopEngine(); }

  protected:
    std::optional<uint64_t> OutputRoom() override {
        const snd_pcm_sframes_t frames = alsa.snd_pcm_avail_update(pcm.get());
        if (frames < 0)
            return Recover(frames) ? std::optional<uint64_t>(0) : std::nullopt;
        return static_cast<uint64_t>(frames) * frameBytes;
    }

    std::optional<size_t> OutputFeed(const char* bytes, size_t count) override {
        const snd_pcm_sframes_t frames = alsa.snd_pcm_writei(pcm.get(), bytes, count / frameBytes);
        if (frames < 0)
            return Recover(frames) ? std::optional<size_t>(0) : std::nullopt;
        return static_cast<size_t>(frames) * frameBytes;
    }

    uint64_t OutputHeard(uint64_t fed, bool allFed) override {
        snd_pcm_t* out = pcm.get();
        snd_pcm_sframes_t delay = 0;
        // A stream shorter than the PCM's buffer never reaches the start
        // threshold: start it once everything queued is in.
        if (allFed && alsa.snd_pcm_state(out) == SND_PCM_STATE_PREPARED &&
            alsa.snd_pcm_delay(out, &delay) == 0 && delay > 0)
            alsa.snd_pcm_start(out);
        if (alsa.snd_pcm_delay(out, &delay) < 0 || delay < 0) {
            // An underrun: everything fed has been played.
            delay = 0;
            if (alsa.snd_pcm_state(out) == SND_PCM_STATE_XRUN)
                alsa.snd_pcm_prepare(out);
        }
        const uint64_t pending = static_cast<uint64_t>(delay) * frameBytes;
        return fed - std::min(fed, pending);
    }

    bool OutputDrop() override {
        alsa.snd_pcm_drop(pcm.get());
        return alsa.snd_pcm_prepare(pcm.get()) >= 0;
    }

    void OutputPause(bool pause) override {
        // A PCM that cannot pause plays out its buffer.
        const snd_pcm_state_t from = pause ? SND_PCM_STATE_RUNNING : SND_PCM_STATE_PAUSED;
        if (alsa.snd_pcm_state(pcm.get()) == from)
            alsa.snd_pcm_pause(pcm.get(), pause ? 1 : 0);
    }

    void OutputWait(uint32_t milliseconds) override {
        alsa.snd_pcm_wait(pcm.get(), static_cast<int>(milliseconds));
    }

  private:
    // False when the PCM cannot go on.
    bool Recover(long error) {
        if (error == -EAGAIN)
            return true;
        return alsa.snd_pcm_recover(pcm.get(), static_cast<int>(error), 1) >= 0;
    }

    const AlsaLibrary& alsa = Alsa();
    PcmHandle pcm;
};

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

std::vector<SystemOutputName> WaveOutSystemDevices() {
    const AlsaLibrary& alsa = Alsa();
    std::vector<SystemOutputName> names;
    void** hints = nullptr;
    if (!alsa.loaded || alsa.snd_device_name_hint(-1, "pcm", &hints) < 0)
        return names;
    // Each hint's strings are the caller's to free.
    auto take = [&alsa](void* hint, const char* what) {
        std::string text;
        if (char* value = alsa.snd_device_name_get_hint(hint, what)) {
            text = value;
            std::free(value);
        }
        return text;
    };
    for (void** hint = hints; *hint; ++hint) {
        // Capture-only PCMs are no output.
        const std::string direction = take(*hint, "IOID");
        std::string name = take(*hint, "NAME");
        if (name.empty() || direction == "Input")
            continue;
        std::string description = take(*hint, "DESC");
        std::replace(description.begin(), description.end(), '\n', ' ');
        names.push_back({std::move(name), std::move(description)});
    }
    alsa.snd_device_name_free_hint(hints);
    return names;
}
