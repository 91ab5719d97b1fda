#include "platform/SystemWaveOut.h"

#include <algorithm>
#include <chrono>

#include "platform/QuietThread.h"

namespace {

// Longest wait for the output before the engine looks at the queue again.
constexpr uint32_t kPollMilliseconds = 10;

} // namespace

SystemWaveOut::SystemWaveOut(const WAVEFORMATEX& format, WaveOutProc callback, uintptr_t instance)
    : WaveOutDevice(WaveOutKind::System, format, callback, instance) {}

void SystemWaveOut::StartEngine() { engine = platform::QuietThread(&SystemWaveOut::Engine, this); }

void SystemWaveOut::StopEngine() { JoinEngine(engine); }

SystemWaveOut::Next SystemWaveOut::Plan(uint64_t room) {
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
    if (paused != outputPaused)
        return paused ? Next::Pause : Next::Resume;
    queued = queuedEnd;
    if (paused || (fed == queuedEnd && played == queuedEnd)) {
        // Idle: the output is asked again once something changed.
        changed.wait(guard);
        return Next::Again;
    }
    const uint64_t bytes = std::min<uint64_t>(queuedEnd - fed, room / frameBytes * frameBytes);
    staging.resize(static_cast<size_t>(bytes));
    CopyQueued(fed, staging.data(), staging.size());
    return Next::Feed;
}

void SystemWaveOut::Engine() {
    for (;;) {
        uint64_t room = 0;
        if (!broken && !outputPaused) {
            const std::optional<uint64_t> free = OutputRoom();
            broken = !free;
            room = free.value_or(0);
        }
        switch (Plan(room)) {
        case Next::Close:
            return;
        case Next::Drop:
            broken = !OutputDrop();
            outputPaused = false;
            continue;
        case Next::Pause:
        case Next::Resume:
            outputPaused = !outputPaused;
            OutputPause(outputPaused);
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
            const std::optional<size_t> taken = OutputFeed(staging.data(), staging.size());
            if (!taken) {
                broken = true;
                continue;
            }
            fed += *taken;
            fedAll = *taken == staging.size();
        }
        const uint64_t heard = std::min(fed, OutputHeard(fed, fed == queued));
        {
            std::lock_guard guard(lock);
            if (generation == seen)
                PlayTo(heard);
        }
        Wait(fed < queued, fedAll);
    }
}

void SystemWaveOut::Wait(bool moreToFeed, bool fedAll) {
    if (moreToFeed) {
        // Room was short: wait for the output to take more.
        if (!fedAll || staging.empty())
            OutputWait(kPollMilliseconds);
        return;
    }
    // All fed: wait for it to be heard, or for news from the queue.
    std::unique_lock guard(lock);
    if (!closing && generation == seen && queuedEnd == queued)
        changed.wait_for(guard, std::chrono::milliseconds(kPollMilliseconds));
}
