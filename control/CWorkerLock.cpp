/*
 * Counts the live CWorkerLock objects of the process under one mutex and wakes every waiter each
 * time one ends, so WaitForNone can block until the count reaches zero.
 */
#include "control/CWorkerLock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct WorkerCount {
    std::mutex lock;
    std::condition_variable changed;
    int32_t running = 0;
};

WorkerCount& Workers() {
    // Never destroyed: a worker may still release its lock while the
    // process runs its exit handlers.
    static WorkerCount* const count = new WorkerCount;
    return *count;
}

} // namespace

CWorkerLock::CWorkerLock() {
    std::lock_guard<std::mutex> guard(Workers().lock);
    ++Workers().running;
}

// A moved-from lock has handed its count to the new owner, so only the last holder decrements.
CWorkerLock::~CWorkerLock() {
    if (!held)
        return;
    WorkerCount& count = Workers();
    std::lock_guard<std::mutex> guard(count.lock);
    --count.running;
    // notify_all, since any number of threads may sit in WaitForNone at once.
    count.changed.notify_all();
}

int32_t CWorkerLock::Running() {
    std::lock_guard<std::mutex> guard(Workers().lock);
    return Workers().running;
}

bool CWorkerLock::WaitForNone(uint32_t timeoutMs) {
    WorkerCount& count = Workers();
    std::unique_lock<std::mutex> guard(count.lock);
    // The predicate is rechecked after every wake-up, and its final value is returned: false when
    // the timeout passes with workers still counted.
    return count.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [&] { return count.running == 0; });
}
