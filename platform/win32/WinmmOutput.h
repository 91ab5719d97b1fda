#pragma once
// The first winmm wave-out device, fed in a ring of blocks of its own.
// Internal to platform/win32; free of the system's headers, whose names
// clash with ours.
#include <cstdint>
#include <memory>

class WinmmOutput {
  public:
    // Null, with *error set to the system's code, when the device cannot be
    // opened for the format (there is none, or it refuses the format).
    static std::unique_ptr<WinmmOutput> Open(uint32_t rate, uint16_t channels,
                                             uint16_t bitsPerSample, uint32_t* error);
    ~WinmmOutput();
    WinmmOutput(const WinmmOutput&) = delete;
    WinmmOutput& operator=(const WinmmOutput&) = delete;

    // The most one Write() takes.
    size_t BlockBytes() const { return blockBytes; }
    bool HasFreeBlock() const;
    // Copies count bytes (at most BlockBytes()) into a free block and queues
    // it; false when no block is free or the device refused it.
    bool Write(const char* bytes, size_t count);
    // Bytes heard since the open or the last Reset().
    uint64_t Heard();
    // Drops everything queued; the count of bytes heard restarts at 0.
    void Reset();
    void Pause(bool pause);
    // Waits until the device hands a block back, at most timeoutMs.
    void WaitForBlock(uint32_t timeoutMs);

  private:
    struct Native;
    WinmmOutput(std::unique_ptr<Native> native, size_t blockBytes);

    std::unique_ptr<Native> native;
    const size_t blockBytes;
};
