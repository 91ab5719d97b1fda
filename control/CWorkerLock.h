#pragma once
#include <cstdint>

// Keeps the module alive for the job workers. A worker outlives the object
// that started it when the host destroys the object mid-job, so nothing of
// the object may be what keeps the code mapped: the first job start pins
// the shared library for the rest of the process, and each worker holds a
// CWorkerLock for as long as its thread body runs, which lets a host that
// is about to exit wait for workers it can no longer reach.
class CWorkerLock {
  public:
    CWorkerLock();
    ~CWorkerLock();
    CWorkerLock(CWorkerLock&& other) noexcept : held(other.held) { other.held = false; }
    CWorkerLock(const CWorkerLock&) = delete;
    CWorkerLock& operator=(const CWorkerLock&) = delete;
    CWorkerLock& operator=(CWorkerLock&&) = delete;

    // Workers whose thread body has not ended yet, in the whole process.
    static int32_t Running();
    // Waits until no worker runs, at most timeoutMs; true when none runs.
    static bool WaitForNone(uint32_t timeoutMs);

  private:
    bool held = true;
};

