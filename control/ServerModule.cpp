#include "control/ServerModule.h"

#include <atomic>

#include "control/CWorkerLock.h"

namespace {
std::atomic<LONG> locks{0};
}

void LockModule() { locks.fetch_add(1, std::memory_order_relaxed); }
void UnlockModule() { locks.fetch_sub(1, std::memory_order_acq_rel); }
LONG ModuleLockCount() { return locks.load(std::memory_order_acquire); }
// A worker of a released object still runs our code until it ends.
bool ModuleCanUnload() { return ModuleLockCount() == 0 && CWorkerLock::Running() == 0; }
