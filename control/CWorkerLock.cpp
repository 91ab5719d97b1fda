#include "control/CWorkerLock.h"

#include <dlfcn.h>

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

CWorkerLock::~CWorkerLock() {
    if (!held)
        return;
    WorkerCount& count = Workers();
    std::lock_guard<std::mutex> guard(count.lock);
    --count.running;
    count.changed.notify_all();
}

int32_t CWorkerLock::Running() {
    std::lock_guard<std::mutex> guard(Workers().lock);
    return Workers().running;
}

bool CWorkerLock::WaitForNone(uint32_t timeoutMs) {
    WorkerCount& count = Workers();
    std::unique_lock<std::mutex> guard(count.lock);
    return count.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [&] { return count.running == 0; });
}

void PinModule() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&PinModule), &info) || !info.dli_fname)
            return;
        // NOLOAD finds the copy already mapped; NODELETE keeps it mapped
        // whatever dlclose() calls follow. The handle is kept on purpose.
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}
