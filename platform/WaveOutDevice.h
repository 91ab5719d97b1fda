#pragma once
// What a wave-out handle points at: the queue of written buffers, the
// position, and the callback thread. Device kinds derive from it and decide
// how the queue is consumed (a clock, a sound output, or whatever a
// WaveOutUseDevice factory makes).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/WaveOut.h"

class WaveOutDevice {
  public:
    WaveOutDevice(WaveOutKind kind, const WAVEFORMATEX& format, WaveOutProc callback,
                  uintptr_t instance);
    virtual ~WaveOutDevice();
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    WaveOutKind Kind() const { return kind; }

    // Starts the threads and posts WOM_OPEN; once, right after construction.
    void Start();
    // A device of the caller's own may wrap these three (to count them, say).
    virtual MMRESULT Prepare(WAVEHDR* header);
    virtual MMRESULT Unprepare(WAVEHDR* header);
    virtual MMRESULT Write(WAVEHDR* header);
    MMRESULT Reset();
    MMRESULT Pause();
    MMRESULT Restart();
    MMRESULT GetPosition(MMTIME* time);
    // Stops the threads; the caller deletes the device after NOERROR.
    MMRESULT Close();

    // The format as opened, and the bytes of one frame in it.
    const WAVEFORMATEX format;
    const uint32_t frameBytes;

  protected:
    // Hooks, all called with `lock` held unless stated otherwise.
    // Brings `played` up to date; called before and after every change of
    // the queue or of the pause state, and before a position is read.
    virtual void Sync() {}
    virtual void Played(const char* /*bytes*/, size_t /*count*/) {}
    virtual void Returned() {}
    virtual void WasReset() {}
    // The unit a position is reported in when `asked` is requested.
    virtual uint32_t PositionUnit(uint32_t asked) const;
    // Without the lock: start and join the thread that consumes the queue.
    virtual void StartEngine() {}
    virtual void StopEngine() {}
    // For StopEngine: sets `closing`, wakes the engine and joins it (when it
    // runs).
    void JoinEngine(std::thread& engine);

    // Marks everything queued up to byte `target` (since the open or the
    // last reset) as played, hands those bytes to Played() and returns the
    // headers that are complete.
    void PlayTo(uint64_t target);
    // Copies queued bytes [from, from + count) into `into`; `count` must not
    // run past queuedEnd.
    void CopyQueued(uint64_t from, char* into, size_t count) const;
    bool Running() const { return !paused && !pending.empty(); }
    // Bytes from the first unplayed one to the end of the oldest header.
    uint64_t BytesToFirstReturn() const;

    mutable std::mutex lock;
    std::condition_variable changed; // queue, pause, reset or close moved
    uint64_t queuedEnd = 0;          // bytes written since the open or the last reset
    uint64_t played = 0;             // of those, bytes played
    uint64_t generation = 0;         // counts resets
    bool paused = false;
    bool closing = false;

  private:
    struct Queued {
        WAVEHDR* header;
        uint64_t endByte; // queuedEnd just after it was written
    };

    void Post(uint32_t message, WAVEHDR* header);
    void ReturnFront();
    void DeliverPosted();
    void CallbackThread();

    const WaveOutKind kind;
    const WaveOutProc callback;
    const uintptr_t instance;
    std::deque<Queued> pending; // written, not yet returned, in order

    struct Message {
        uint32_t id;
        WAVEHDR* header;
    };
    std::deque<Message> posted; // waiting for the callback thread
    std::condition_variable postedChanged;
    bool stopCallbacks = false;
    // Held while a message is taken and delivered, so that the callback
    // thread and a resetting thread deliver one at a time, in order.
    std::mutex delivering;
    std::thread callbackThread;
};
