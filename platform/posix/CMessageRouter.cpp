#include "platform/posix/CMessageRouter.h"

#include "platform/CThread.h"

namespace platform {

namespace {

// The calling thread's queue. It exists from the thread's first use of the
// layer; it is open (takes posts) from its first peek, pump or window.
struct ThreadContext {
    ThreadId id = 0;
    std::shared_ptr<CMessageQueue> queue;
    bool open = false;

    ~ThreadContext() {
        if (open)
            CMessageRouter::Instance().ReleaseThread(id, *queue);
    }
};

thread_local ThreadContext context;

std::shared_ptr<CMessageQueue> OwnQueue() {
    if (!context.queue) {
        context.id = GetCurrentThreadId();
        context.queue = std::make_shared<CMessageQueue>();
    }
    return context.queue;
}

std::optional<CMessageQueue::Clock::time_point> DeadlineAfter(uint32_t timeoutMs) {
    if (timeoutMs == INFINITE)
        return std::nullopt;
    return CMessageQueue::Clock::now() + std::chrono::milliseconds(timeoutMs);
}

} // namespace

CMessageRouter& CMessageRouter::Instance() {
    // Never destroyed: a detached worker withdraws its queue as its thread
    // ends, which may be after main() has returned and statics are going.
    static CMessageRouter* const router = new CMessageRouter;
    return *router;
}

CMessageQueue& CMessageRouter::OpenOwnQueue() {
    auto queue = OwnQueue();
    if (!context.open) {
        std::lock_guard<std::mutex> guard(lock);
        queues[context.id] = queue;
        context.open = true;
    }
    return *queue;
}

bool CMessageRouter::PostThreadMessage(ThreadId thread, uint32_t message, WPARAM wParam,
                                       LPARAM lParam) {
    std::lock_guard<std::mutex> guard(lock);
    auto entry = queues.find(thread);
    if (entry == queues.end())
        return false;
    entry->second->Post(Message{WindowHandle{}, message, wParam, lParam});
    return true;
}

bool CMessageRouter::PeekMessage(Message* message, uint32_t removeFlag) {
    CMessageQueue& queue = OpenOwnQueue();
    // Like the platform we stand in for, a peek first serves sends that wait
    // for this thread's windows.
    DispatchPending(queue);
    return queue.Peek(message, (removeFlag & PM_REMOVE) != 0);
}

LRESULT CMessageRouter::SendMessage(WindowHandle window, uint32_t message, WPARAM wParam,
                                    LPARAM lParam) {
    const ThreadId self = GetCurrentThreadId();
    std::shared_ptr<WindowProc> sameThreadProc;
    auto sent = std::make_shared<SentMessage>();
    {
        std::lock_guard<std::mutex> guard(lock);
        auto entry = windows.find(window.id);
        if (entry == windows.end())
            return 0;
        if (entry->second.owner == self) {
            sameThreadProc = entry->second.proc;
        } else {
            sent->message = Message{window, message, wParam, lParam};
            sent->replyTo = OwnQueue();
            // Queued under the table's lock, so a concurrent DestroyWindow
            // either sees it (and answers 0) or this lookup fails.
            entry->second.queue->PushSent(sent);
        }
    }
    if (sameThreadProc)
        return (*sameThreadProc)(message, wParam, lParam);

    // While waiting, serve sends to our own windows: two threads sending to
    // each other's windows then both get through.
    CMessageQueue& own = *sent->replyTo;
    while (auto incoming = own.WaitForSent([&] { return sent->done; }, std::nullopt))
        Dispatch(*incoming);
    return sent->result;
}

WindowHandle CMessageRouter::CreateMessageWindow(WindowProc proc) {
    OpenOwnQueue();
    std::lock_guard<std::mutex> guard(lock);
    const WindowHandle handle{nextWindowId++};
    windows[handle.id] =
        Window{context.id, context.queue, std::make_shared<WindowProc>(std::move(proc))};
    return handle;
}

bool CMessageRouter::DestroyWindow(WindowHandle window) {
    std::shared_ptr<CMessageQueue> ownerQueue;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto entry = windows.find(window.id);
        if (entry == windows.end())
            return false;
        ownerQueue = std::move(entry->second.queue);
        windows.erase(entry);
    }
    for (auto& waiting : ownerQueue->TakeSentFor(window))
        CMessageQueue::Complete(*waiting, 0);
    return true;
}

bool CMessageRouter::IsWindow(WindowHandle window) {
    std::lock_guard<std::mutex> guard(lock);
    return windows.count(window.id) != 0;
}

bool CMessageRouter::WaitAndDispatch(uint32_t timeoutMs) {
    CMessageQueue& queue = OpenOwnQueue();
    auto incoming = queue.WaitForSent([] { return false; }, DeadlineAfter(timeoutMs));
    if (!incoming)
        return false;
    Dispatch(*incoming);
    DispatchPending(queue);
    return true;
}

bool CMessageRouter::PumpUntil(const std::function<bool()>& condition, uint32_t timeoutMs) {
    CMessageQueue& queue = OpenOwnQueue();
    const auto deadline = DeadlineAfter(timeoutMs);
    while (!condition()) {
        auto incoming = queue.WaitForSent([] { return false; }, deadline);
        if (!incoming)
            return condition();
        Dispatch(*incoming);
    }
    return true;
}

void CMessageRouter::ReleaseThread(ThreadId thread, CMessageQueue& queue) {
    {
        std::lock_guard<std::mutex> guard(lock);
        queues.erase(thread);
        for (auto entry = windows.begin(); entry != windows.end();) {
            if (entry->second.owner == thread)
                entry = windows.erase(entry);
            else
                ++entry;
        }
    }
    for (auto& waiting : queue.TakeSentFor(WindowHandle{}))
        CMessageQueue::Complete(*waiting, 0);
}

std::shared_ptr<WindowProc> CMessageRouter::FindProc(WindowHandle window) {
    std::lock_guard<std::mutex> guard(lock);
    auto entry = windows.find(window.id);
    return entry == windows.end() ? nullptr : entry->second.proc;
}

void CMessageRouter::Dispatch(SentMessage& sent) {
    const auto proc = FindProc(sent.message.window);
    LRESULT result = 0;
    try {
        if (proc)
            result = (*proc)(sent.message.message, sent.message.wParam, sent.message.lParam);
    } catch (...) {
        // The sender must not wait forever for a handler that threw.
        CMessageQueue::Complete(sent, 0);
        throw;
    }
    CMessageQueue::Complete(sent, result);
}

void CMessageRouter::DispatchPending(CMessageQueue& queue) {
    while (auto incoming = queue.TakeSent())
        Dispatch(*incoming);
}

} // namespace platform
