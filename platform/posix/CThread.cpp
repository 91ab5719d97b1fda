/*
 * Numbers threads from one shared counter that starts at 1, and runs bodies on new threads through
 * QuietThread. Start picks the id before the thread runs, so its caller can use the id at once and
 * the thread itself reports the same one. Destruction joins any thread not yet joined or detached.
 */
#include "platform/CThread.h"

#include <atomic>

#include "platform/QuietThread.h"

namespace platform {

namespace {

std::atomic<ThreadId> nextThreadId{1};
thread_local ThreadId currentThreadId = 0;

ThreadId NewThreadId() { return nextThreadId.fetch_add(1, std::memory_order_relaxed); }

} // namespace

ThreadId GetCurrentThreadId() {
    // Zero marks a thread not yet numbered.
    if (currentThreadId == 0)
        currentThreadId = NewThreadId();
    return currentThreadId;
}

void CThread::Start(std::unique_ptr<Runnable> body) {
    id = NewThreadId();
    thread = QuietThread([threadId = id, body = std::move(body)] {
        currentThreadId = threadId;
        body->Run();
    });
}

CThread::~CThread() {
    if (thread.joinable())
        thread.join();
}

void CThread::Join() {
    if (thread.joinable())
        thread.join();
}

void CThread::Detach() {
    if (thread.joinable())
        thread.detach();
}

} // namespace platform
