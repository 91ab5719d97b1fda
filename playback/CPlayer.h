#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/CEncoder.h"
#include "platform/WaveOut.h"

// Sink of a playback job: converts its input to 8- or 16-bit PCM and keeps
// a short queue of buffers in wave-out device 0. Writes no file.
//
// Threads: the worker runs the block operations and FlushDevice(); the host
// calls Stop() and GetElapsedTime(); the device's callback thread hands
// played buffers back. Buffers written to the device belong to it until
// they come back.
class CPlayer : public CEncoder {
  public:
    // Buffers held back before the first write, so playback starts with
    // some margin.
    static constexpr size_t kPreRoll = 4;
    // Buffers in the device at most: bounds the latency of a seek or stop.
    static constexpr int32_t kMaxQueued = 8;

    explicit CPlayer(const char* fileName = nullptr) : CEncoder(fileName) {}
    ~CPlayer() override;

    // input: the decoder's format. The device plays what the conversion
    // produces: unsigned 8-bit for 8-bit input, signed 16-bit for every
    // other width. Result code 23 when the device cannot be opened.
    bool Open(const WAVEFORMATEX& input);
    void Step() override;
    // Plays a held-back pre-roll, waits until the device has played
    // everything queued, then resets it.
    void Finish() override;

    // Host thread: silence at once. Later steps drop their data, and
    // Finish() finds nothing to wait for.
    void Stop();
    // Worker thread, after a seek or a new selection begin: drops what the
    // device holds so that the new position is heard at once.
    void FlushDevice();
    // Host thread: milliseconds played since the open or the last flush.
    int32_t GetElapsedTime();

    // Buffers written to the device and not yet handed back.
    int32_t QueuedCount() const { return queued.load(); }
    bool IsActive() const { return active.load(); }

  private:
    // A wave header and the samples it points at; dwUser points back here.
    struct Buffer {
        WAVEHDR header{};
        std::unique_ptr<char[]> samples;
    };
    using BufferPtr = std::unique_ptr<Buffer>;

    static void DeviceCallback(HWAVEOUT device, uint32_t msg, uintptr_t instance, uintptr_t param1,
                               uintptr_t param2);

    BufferPtr Convert(int32_t frames);
    void Queue(BufferPtr buffer);
    void Write(BufferPtr buffer);
    void WritePreRoll();
    void WaitForRoom() const;
    void ToDone(BufferPtr buffer);
    // Unprepares and frees every buffer on the done list.
    void Release();
    // Milliseconds for a position in the unit the device answered in.
    int32_t PositionToMs(const MMTIME& time) const;

    // Guards both lists, held only for list operations: never across a
    // device call, since a reset calls DeviceCallback on the calling thread.
    std::mutex listLock;
    std::vector<BufferPtr> preRoll;
    std::vector<BufferPtr> done; // handed back by the device, or never written
    std::atomic<int32_t> queued{0};
    bool started = false; // worker only
    std::atomic<bool> active{false};
    // Declared last: closing the device returns its buffers into `done`.
    WaveOutHandle device;
};
