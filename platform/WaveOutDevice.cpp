/*
 * Keeps the shared queue behind every wave-out handle. Write appends prepared headers with their
 * cumulative end byte, and a derived device's engine advances `played` through PlayTo. Headers
 * that are fully played, or dropped by Reset, leave the queue as WOM_DONE messages. Messages wait
 * in `posted` under `lock` and are delivered without it, by the callback thread or by Reset and
 * Close themselves. Start must come before the other calls. Close stops the engine, then the
 * callback thread, delivers what remains and sends WOM_CLOSE directly.
 */
#include "platform/WaveOutDevice.h"

#include <algorithm>
#include <cstring>

#include "platform/QuietThread.h"

WaveOutDevice::WaveOutDevice(WaveOutKind kind, const WAVEFORMATEX& format, WaveOutProc callback,
                             uintptr_t instance)
    : format(format), frameBytes(format.nBlockAlign), kind(kind), callback(callback),
      instance(instance) {}

WaveOutDevice::~WaveOutDevice() {
    // Close() joins the thread; this only covers a device that never started.
    if (callbackThread.joinable()) {
        {
            std::lock_guard guard(lock);
            stopCallbacks = true;
        }
        postedChanged.notify_all();
        callbackThread.join();
    }
}

// The callback thread runs before the engine starts, and WOM_OPEN is posted once both run, before
// any caller holds the handle.
void WaveOutDevice::Start() {
    callbackThread = platform::QuietThread(&WaveOutDevice::CallbackThread, this);
    StartEngine();
    std::lock_guard guard(lock);
    Post(WOM_OPEN, nullptr);
}

MMRESULT WaveOutDevice::Prepare(WAVEHDR* header) {
    // A zero-length header may have no data pointer. Preparing a header twice succeeds with no
    // change.
    if (!header || (!header->lpData && header->dwBufferLength > 0))
        return MMSYSERR_INVALPARAM;
    std::lock_guard guard(lock);
    if (header->dwFlags & WHDR_PREPARED)
        return MMSYSERR_NOERROR;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Unprepare(WAVEHDR* header) {
    if (!header)
        return MMSYSERR_INVALPARAM;
    std::lock_guard guard(lock);
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (!(header->dwFlags & WHDR_PREPARED))
        return MMSYSERR_NOERROR;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Write(WAVEHDR* header) {
    if (!header)
        return MMSYSERR_INVALPARAM;
    {
        std::lock_guard guard(lock);
        if (!(header->dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        if (header->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        // A torn frame at the end would shift every later frame's channels.
        if (header->dwBufferLength % frameBytes != 0)
            return MMSYSERR_INVALPARAM;
        // Sync before the change settles `played` against the queue as it was; Sync after lets the
        // device take up the new state.
        Sync();
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        // endByte is cumulative: headers of 100 and 60 bytes get 100 and 160, so a header starts
        // at its endByte minus its length.
        queuedEnd += header->dwBufferLength;
        pending.push_back({header, queuedEnd});
        Sync();
    }
    changed.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Reset() {
    {
        std::lock_guard guard(lock);
        Sync();
        // Every pending header, played or not, is returned in write order and posted as WOM_DONE.
        while (!pending.empty())
            ReturnFront();
        // The byte counters restart at 0 along with the position; generation lets an engine tell
        // that its output's contents predate this reset.
        ++generation;
        queuedEnd = 0;
        played = 0;
        paused = false;
        WasReset();
        Sync();
    }
    changed.notify_all();
    // Every dropped header goes back before the caller may free it.
    DeliverPosted();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Pause() {
    {
        std::lock_guard guard(lock);
        Sync();
        paused = true;
        Sync();
    }
    changed.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::Restart() {
    {
        std::lock_guard guard(lock);
        Sync();
        paused = false;
        Sync();
    }
    changed.notify_all();
    return MMSYSERR_NOERROR;
}

uint32_t WaveOutDevice::PositionUnit(uint32_t asked) const {
    return asked == TIME_MS || asked == TIME_SAMPLES || asked == TIME_BYTES ? asked : TIME_BYTES;
}

MMRESULT WaveOutDevice::GetPosition(MMTIME* time) {
    if (!time)
        return MMSYSERR_INVALPARAM;
    std::lock_guard guard(lock);
    Sync();
    // The position counts whole frames: 8820 bytes at 4 bytes per frame and 44100 Hz is 2205
    // frames, reported as 2205 samples or 50 ms.
    const uint64_t frames = played / frameBytes;
    time->wType = PositionUnit(time->wType);
    // The counters wrap at 32 bits like the fields that carry them.
    switch (time->wType) {
    case TIME_SAMPLES:
        time->u.sample = static_cast<uint32_t>(frames);
        break;
    case TIME_MS:
        time->u.ms = static_cast<uint32_t>(frames * 1000 / format.nSamplesPerSec);
        break;
    default:
        time->wType = TIME_BYTES;
        time->u.cb = static_cast<uint32_t>(played);
        break;
    }
    return MMSYSERR_NOERROR;
}

void WaveOutDevice::JoinEngine(std::thread& engine) {
    if (!engine.joinable())
        return;
    {
        std::lock_guard guard(lock);
        // `closing` is set under the lock so the engine's wait sees it. The join happens outside
        // the lock, because the engine takes the lock.
        closing = true;
    }
    changed.notify_all();
    engine.join();
}

MMRESULT WaveOutDevice::Close() {
    {
        std::lock_guard guard(lock);
        // Close refuses without changing any state while a header is queued, so the caller can
        // reset and try again.
        if (!pending.empty())
            return WAVERR_STILLPLAYING;
        closing = true;
    }
    changed.notify_all();
    // The engine is joined before the callback thread stops, so nothing is posted after that
    // thread exits. DeliverPosted then flushes what is left, and WOM_CLOSE goes last.
    StopEngine();
    {
        std::lock_guard guard(lock);
        stopCallbacks = true;
    }
    postedChanged.notify_all();
    callbackThread.join();
    DeliverPosted();
    if (callback)
        callback(this, WOM_CLOSE, instance, 0, 0);
    return MMSYSERR_NOERROR;
}

void WaveOutDevice::PlayTo(uint64_t target) {
    // With headers ending at 100 and 160, played 90 and target 130: Played gets bytes 90 to 100 of
    // the first and 0 to 30 of the second. played becomes 130 and only the first header returns.
    target = std::min(target, queuedEnd);
    if (target > played) {
        for (const Queued& entry : pending) {
            const uint64_t start = entry.endByte - entry.header->dwBufferLength;
            const uint64_t from = std::max(start, played);
            const uint64_t to = std::min(entry.endByte, target);
            if (from < to)
                Played(entry.header->lpData + (from - start), static_cast<size_t>(to - from));
            if (entry.endByte >= target)
                break;
        }
        played = target;
    }
    // This loop runs even when the target does not advance, so a zero-length header at the front
    // returns at once.
    while (!pending.empty() && pending.front().endByte <= played)
        ReturnFront();
}

void WaveOutDevice::CopyQueued(uint64_t from, char* into, size_t count) const {
    for (const Queued& entry : pending) {
        if (count == 0)
            return;
        const uint64_t start = entry.endByte - entry.header->dwBufferLength;
        // Headers wholly before `from` are skipped; after the first copy, `from` sits at the next
        // header's start, so its offset is 0.
        if (entry.endByte <= from)
            continue;
        const size_t offset = static_cast<size_t>(from - start);
        const size_t n = std::min<size_t>(count, entry.header->dwBufferLength - offset);
        std::memcpy(into, entry.header->lpData + offset, n);
        into += n;
        from += n;
        count -= n;
    }
}

uint64_t WaveOutDevice::BytesToFirstReturn() const {
    return pending.empty() ? 0 : pending.front().endByte - played;
}

void WaveOutDevice::ReturnFront() {
    WAVEHDR* header = pending.front().header;
    pending.pop_front();
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    Returned();
    Post(WOM_DONE, header);
}

void WaveOutDevice::Post(uint32_t message, WAVEHDR* header) {
    // With no callback nothing is queued, so a CALLBACK_NULL device never grows `posted`.
    if (!callback)
        return;
    posted.push_back({message, header});
    postedChanged.notify_all();
}

void WaveOutDevice::DeliverPosted() {
    // `delivering` is held across each callback while `lock` is not, so other calls can change the
    // queue during a callback, but two threads never interleave messages.
    std::lock_guard order(delivering);
    for (;;) {
        Message next;
        {
            std::lock_guard guard(lock);
            if (posted.empty())
                return;
            next = posted.front();
            posted.pop_front();
        }
        callback(this, next.id, instance, reinterpret_cast<uintptr_t>(next.header), 0);
    }
}

void WaveOutDevice::CallbackThread() {
    for (;;) {
        {
            std::unique_lock guard(lock);
            postedChanged.wait(guard, [&] { return stopCallbacks || !posted.empty(); });
            // The thread exits only when stopped with nothing posted, so messages posted before
            // the stop are still delivered.
            if (posted.empty())
                return;
        }
        DeliverPosted();
    }
}
