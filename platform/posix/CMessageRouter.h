#pragma once
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/posix/CMessageQueue.h"
#include "platform/PlatformTypes.h"

namespace platform {

// The process-wide table of thread queues and windows, and the delivery of
// posted and sent messages between them. Use it through platform/Messaging.h.
//
// Lock order: the table's lock, then a queue's lock; a queue's lock is never
// held while the table's lock is taken.
class CMessageRouter {
  public:
    static CMessageRouter& Instance();

    bool PostThreadMessage(ThreadId thread, uint32_t message, WPARAM wParam, LPARAM lParam);
    bool PeekMessage(Message* message, uint32_t removeFlag);
    LRESULT SendMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);
    WindowHandle CreateMessageWindow(WindowProc proc);
    bool DestroyWindow(WindowHandle window);
    bool IsWindow(WindowHandle window);
    bool WaitAndDispatch(uint32_t timeoutMs);
    bool PumpUntil(const std::function<bool()>& condition, uint32_t timeoutMs);

    // Called as a thread with a queue ends: the queue is withdrawn, its
    // windows are destroyed and every send still waiting on them returns 0.
    void ReleaseThread(ThreadId thread, CMessageQueue& queue);

  private:
    struct Window {
        ThreadId owner = 0;
        std::shared_ptr<CMessageQueue> queue; // the owner's
        std::shared_ptr<WindowProc> proc; // shared so a handler survives its window's destruction
    };

    CMessageRouter() = default;
    // Registers the calling thread's queue so posts reach it.
    CMessageQueue& OpenOwnQueue();
    std::shared_ptr<WindowProc> FindProc(WindowHandle window);
    void Dispatch(SentMessage& sent);
    void DispatchPending(CMessageQueue& queue);

    std::mutex lock;
    std::unordered_map<ThreadId, std::shared_ptr<CMessageQueue>> queues; // open ones only
    std::unordered_map<uint64_t, Window> windows;
    uint64_t nextWindowId = 1;
};

} // namespace platform
