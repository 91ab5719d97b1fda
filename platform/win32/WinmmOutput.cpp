/*
 * Drives the first winmm wave-out device through a ring of four prepared WAVEHDR blocks. Open
 * opens device 0 with an auto-reset event as its callback and prepares every block with WHDR_DONE
 * set, so all four read as free. Write fills the block at next, queues it and moves next round the
 * ring. As the device plays a block it sets WHDR_DONE and signals the event, which HasFreeBlock
 * and WaitForBlock watch.
 */
#include "platform/win32/WinmmOutput.h"

#include <algorithm>
#include <array>
#include <vector>

#include <windows.h>

// After windows.h, which it builds on.
#include <mmsystem.h>

namespace {

// The ring's size; next wraps modulo this.
constexpr size_t kBlocks = 4;
// One block holds this part of a second: four of them keep the device fed
// across the engine's waits without adding much latency.
constexpr uint32_t kBlocksPerSecond = 20;

} // namespace

struct WinmmOutput::Native {
    HWAVEOUT device = nullptr;
    HANDLE blockDone = nullptr; // set by the device whenever it returns a block
    // Zeroed, so a header Open never reached has no WHDR_PREPARED flag and the destructor skips
    // it.
    std::array<WAVEHDR, kBlocks> headers{};
    std::array<std::vector<char>, kBlocks> data;
    size_t next = 0; // the block the next write uses

    ~Native() {
        if (device) {
            // Returns every queued block first, because a header still queued cannot be
            // unprepared.
            waveOutReset(device);
            for (WAVEHDR& header : headers)
                if (header.dwFlags & WHDR_PREPARED)
                    waveOutUnprepareHeader(device, &header, sizeof header);
            waveOutClose(device);
        }
        if (blockDone)
            CloseHandle(blockDone);
    }
};

std::unique_ptr<WinmmOutput> WinmmOutput::Open(uint32_t rate, uint16_t channels,
                                               uint16_t bitsPerSample, uint32_t* error) {
    auto native = std::make_unique<Native>();
    // Auto-reset and unsignalled at first: each wait takes one signal.
    native->blockDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!native->blockDone) {
        *error = MMSYSERR_NOMEM;
        return nullptr;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bitsPerSample;
    // For example, 2 channels of 16 bits give 4 bytes a frame, and at 44100 Hz that is 176400
    // bytes a second.
    format.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    const MMRESULT opened =
        waveOutOpen(&native->device, 0, &format, reinterpret_cast<DWORD_PTR>(native->blockDone), 0,
                    CALLBACK_EVENT);
    if (opened != MMSYSERR_NOERROR) {
        // Keeps the destructor from resetting or closing a handle that was never opened.
        native->device = nullptr;
        *error = opened;
        return nullptr;
    }
    // At 44100 Hz this gives 2205 frames, or 8820 bytes at 4 bytes a frame; the max keeps a rate
    // below 20 from making empty blocks.
    const size_t frames = std::max<size_t>(1, rate / kBlocksPerSecond);
    const size_t blockBytes = frames * format.nBlockAlign;
    for (size_t i = 0; i < kBlocks; ++i) {
        native->data[i].resize(blockBytes);
        WAVEHDR& header = native->headers[i];
        header.lpData = native->data[i].data();
        header.dwBufferLength = static_cast<DWORD>(blockBytes);
        // On failure the Native destructor unprepares the blocks already prepared and closes the
        // device.
        if (waveOutPrepareHeader(native->device, &header, sizeof header) != MMSYSERR_NOERROR) {
            *error = MMSYSERR_NOMEM;
            return nullptr;
        }
        // Preparing does not set WHDR_DONE; without this HasFreeBlock would report the new ring as
        // full.
        header.dwFlags |= WHDR_DONE; // free until written
    }
    *error = MMSYSERR_NOERROR;
    return std::unique_ptr<WinmmOutput>(new WinmmOutput(std::move(native), blockBytes));
}

WinmmOutput::WinmmOutput(std::unique_ptr<Native> native, size_t blockBytes)
    : native(std::move(native)), blockBytes(blockBytes) {}

WinmmOutput::~WinmmOutput() = default;

bool WinmmOutput::HasFreeBlock() const {
    // Blocks come back in the order they were queued, so if the block at next is not done, no
    // other block is free either.
    return (native->headers[native->next].dwFlags & WHDR_DONE) != 0;
}

bool WinmmOutput::Write(const char* bytes, size_t count) {
    // There is no partial write: an empty or oversized count is refused whole.
    if (!HasFreeBlock() || count == 0 || count > blockBytes)
        return false;
    WAVEHDR& header = native->headers[native->next];
    std::copy(bytes, bytes + count, header.lpData);
    // Only the length is shortened; the buffer keeps blockBytes, so a later full write still fits.
    header.dwBufferLength = static_cast<DWORD>(count);
    // Cleared before queueing, since the device may set it again as soon as waveOutWrite takes the
    // block.
    header.dwFlags &= ~WHDR_DONE;
    if (waveOutWrite(native->device, &header, sizeof header) != MMSYSERR_NOERROR) {
        // A refused block stays free and next does not move.
        header.dwFlags |= WHDR_DONE;
        return false;
    }
    native->next = (native->next + 1) % kBlocks;
    return true;
}

uint64_t WinmmOutput::Heard() {
    MMTIME time{};
    time.wType = TIME_BYTES;
    // Reports 0 when the device fails or answers in some unit other than bytes.
    if (waveOutGetPosition(native->device, &time, sizeof time) != MMSYSERR_NOERROR ||
        time.wType != TIME_BYTES)
        return 0;
    return time.u.cb;
}

void WinmmOutput::Reset() {
    // Every queued block comes back marked done; the ring starts afresh.
    waveOutReset(native->device);
    // After the reset every block is done, so starting again at 0 keeps the ring in order.
    native->next = 0;
}

void WinmmOutput::Pause(bool pause) {
    if (pause)
        waveOutPause(native->device);
    else
        waveOutRestart(native->device);
}

void WinmmOutput::WaitForBlock(uint32_t timeoutMs) {
    // Returns on a signal or on timeout without saying which, and a signal left from an earlier
    // block can wake it at once, so callers check HasFreeBlock again.
    WaitForSingleObject(native->blockDone, timeoutMs);
}
