/*
 * Keeps posted messages in arrival order and, apart from them, sent messages that wait on a reply,
 * all behind one mutex. Each push and each completion notifies the condition variable after the
 * lock is released, so waiting threads recheck. A reply is written under the sender's queue lock,
 * because that is the queue the sender waits on.
 */
#include "platform/posix/CMessageQueue.h"

namespace platform {

void CMessageQueue::Post(const Message& message) {
    {
        std::lock_guard<std::mutex> guard(lock);
        posted.push_back(message);
    }
    changed.notify_all();
}

// With remove false the front message is only copied. A null message still reports whether any
// message is waiting.
bool CMessageQueue::Peek(Message* message, bool remove) {
    std::lock_guard<std::mutex> guard(lock);
    if (posted.empty())
        return false;
    if (message)
        *message = posted.front();
    if (remove)
        posted.pop_front();
    return true;
}

void CMessageQueue::PushSent(std::shared_ptr<SentMessage> sent) {
    {
        std::lock_guard<std::mutex> guard(lock);
        sentToWindows.push_back(std::move(sent));
    }
    changed.notify_all();
}

std::shared_ptr<SentMessage> CMessageQueue::TakeSent() {
    std::lock_guard<std::mutex> guard(lock);
    return PopSentLocked();
}

// The caller must already hold lock, as TakeSent does.
std::shared_ptr<SentMessage> CMessageQueue::PopSentLocked() {
    if (sentToWindows.empty())
        return nullptr;
    auto sent = std::move(sentToWindows.front());
    sentToWindows.pop_front();
    return sent;
}

// A null window takes every sent message. The others keep their order in a new deque that is
// swapped in: for windows A, B, A with window A, two are taken and B stays.
std::vector<std::shared_ptr<SentMessage>> CMessageQueue::TakeSentFor(WindowHandle window) {
    std::vector<std::shared_ptr<SentMessage>> taken;
    std::lock_guard<std::mutex> guard(lock);
    std::deque<std::shared_ptr<SentMessage>> kept;
    for (auto& sent : sentToWindows) {
        if (!window || sent->message.window == window)
            taken.push_back(std::move(sent));
        else
            kept.push_back(std::move(sent));
    }
    sentToWindows.swap(kept);
    return taken;
}

// result and done change together under the sender's lock, so the sender never sees done without
// its result.
void CMessageQueue::Complete(SentMessage& sent, LRESULT result) {
    CMessageQueue& sender = *sent.replyTo;
    {
        std::lock_guard<std::mutex> guard(sender.lock);
        sent.result = result;
        sent.done = true;
    }
    sender.changed.notify_all();
}

} // namespace platform
