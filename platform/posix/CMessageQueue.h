#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/PlatformTypes.h"

namespace platform {

class CMessageQueue;

// A message sent to a window of another thread. The sender waits on its own
// queue; the lock of that queue guards result and done.
struct SentMessage {
    Message message;
    std::shared_ptr<CMessageQueue> replyTo;
    LRESULT result = 0;
    bool done = false;
};

// One thread's queue: messages posted to the thread, and messages sent to the
// thread's windows that wait to be handled there. Only the owning thread
// takes from it and waits on it.
class CMessageQueue {
  public:
    using Clock = std::chrono::steady_clock;

    CMessageQueue() = default;
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;

    void Post(const Message& message);
    // The oldest posted message, removed or left in place.
    bool Peek(Message* message, bool remove);

    void PushSent(std::shared_ptr<SentMessage> sent);
    // The oldest sent message, or null when none waits.
    std::shared_ptr<SentMessage> TakeSent();
    // Withdraws the sends addressed to `window` (all of them when null).
    std::vector<std::shared_ptr<SentMessage>> TakeSentFor(WindowHandle window);

    // Blocks until a sent message waits (returned, removed), or until
    // stopWaiting() holds, or until the deadline (both return null).
    // stopWaiting runs under this queue's lock.
    template <class Predicate>
    std::shared_ptr<SentMessage> WaitForSent(Predicate stopWaiting,
                                             std::optional<Clock::time_point> deadline);

    // Hands the handler's result to the waiting sender and wakes it.
    static void Complete(SentMessage& sent, LRESULT result);

  private:
    std::shared_ptr<SentMessage> PopSentLocked();

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Message> posted;
    std::deque<std::shared_ptr<SentMessage>> sentToWindows;
};

template <class Predicate>
std::shared_ptr<SentMessage> CMessageQueue::WaitForSent(Predicate stopWaiting,
                                                        std::optional<Clock::time_point> deadline) {
    std::unique_lock<std::mutex> guard(lock);
    auto ready = [&] { return !sentToWindows.empty() || stopWaiting(); };
    if (deadline)
        changed.wait_until(guard, *deadline, ready);
    else
        changed.wait(guard, ready);
    return PopSentLocked();
}

} // namespace platform
