/*
 * Tests the window messaging layer: thread queues reached with PostThreadMessage and PeekMessage,
 * windows made by CMessageWindow or CreateMessageWindow whose handlers SendMessage reaches, and
 * pumping with PumpUntil and WaitAndDispatch. WindowThread runs a window on its own thread and
 * pumps until its stop flag is set, so a test can send across threads. Every cross-thread wait
 * goes through WaitOrAbort, which aborts the run after ten seconds. Sends to another thread's
 * window block until that thread dispatches them, and a thread blocked in a send still serves
 * sends to its own windows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/CEvent.h"
#include "platform/CMessageWindow.h"
#include "platform/CThread.h"
#include "platform/Messaging.h"

using namespace platform;

namespace {

constexpr uint32_t kPing = WM_USER + 1;

// A send that never returns would hang the run; fail loudly instead.
void WaitOrAbort(CEvent& event, const char* what) {
    if (!event.Wait(10000)) {
        std::fprintf(stderr, "timed out waiting for: %s\n", what);
        std::abort();
    }
}

// Drops whatever a test left posted to the calling thread.
void DrainOwnQueue() {
    // Messages an earlier test posted to this thread would otherwise come first in a test that
    // checks order.
    Message m;
    while (PeekMessage(&m, PM_REMOVE)) {
    }
}

// A thread that owns one window and pumps until told to stop.
class WindowThread {
  public:
    explicit WindowThread(WindowProc proc)
        : thread([this, proc = std::move(proc)]() mutable {
              CMessageWindow window(std::move(proc));
              // The handle is stored before ready is set, so the constructor, which waits on
              // ready, returns with a valid Handle().
              handle = window.Handle();
              ready.Set();
              PumpUntil([this] { return stop.load(); });
          }) {
        WaitOrAbort(ready, "window thread start");
    }
    ~WindowThread() {
        stop = true;
        // Wake the pump so it sees the flag.
        SendMessage(handle, 0, 0, 0);
        thread.Join();
    }
    WindowHandle Handle() const { return handle; }
    ThreadId Id() const { return thread.Id(); }

  private:
    std::atomic<bool> stop{false};
    WindowHandle handle;
    CEvent ready;
    // Declared last, the thread starts only after stop, handle and ready are constructed, because
    // members are initialised in declaration order.
    CThread thread;
};

} // namespace

TEST(Messaging, PostingNeedsTheThreadsQueue) {
    CEvent peekNow, peeked, postedNow;
    Message received;
    bool got = false;
    CThread worker([&] {
        WaitOrAbort(peekNow, "peek request");
        Message first;
        EXPECT_FALSE(PeekMessage(&first, PM_NOREMOVE)); // this peek creates the queue
        peeked.Set();
        WaitOrAbort(postedNow, "post");
        got = PeekMessage(&received, PM_REMOVE);
    });

    EXPECT_FALSE(PostThreadMessage(worker.Id(), kPing, 0, 1)) << "no queue before the first peek";
    peekNow.Set();
    WaitOrAbort(peeked, "first peek");
    EXPECT_TRUE(PostThreadMessage(worker.Id(), kPing, 2, 3));
    postedNow.Set();
    worker.Join();
    ASSERT_TRUE(got);
    EXPECT_EQ(received.message, kPing);
    EXPECT_EQ(received.wParam, 2u);
    EXPECT_EQ(received.lParam, 3);
    // A thread message carries no window.
    EXPECT_FALSE(received.window);

    // Posting to an ended thread, to id 0 or to an arbitrary large id all fail.
    EXPECT_FALSE(PostThreadMessage(worker.Id(), kPing, 0, 0)) << "the thread has ended";
    EXPECT_FALSE(PostThreadMessage(0, kPing, 0, 0));
    EXPECT_FALSE(PostThreadMessage(0x7fffffff, kPing, 0, 0));
}

TEST(Messaging, PeekWithAndWithoutRemovalInPostingOrder) {
    DrainOwnQueue();
    const ThreadId self = GetCurrentThreadId();
    ASSERT_TRUE(PostThreadMessage(self, kPing, 0, 10));
    ASSERT_TRUE(PostThreadMessage(self, kPing + 1, 0, 20));

    Message m;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(PeekMessage(&m, PM_NOREMOVE));
        EXPECT_EQ(m.lParam, 10) << "PM_NOREMOVE leaves the message first in line";
    }
    ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
    EXPECT_EQ(m.lParam, 10);
    ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
    EXPECT_EQ(m.message, kPing + 1);
    EXPECT_EQ(m.lParam, 20);
    EXPECT_FALSE(PeekMessage(&m, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&m, PM_NOREMOVE));
}

TEST(Messaging, SendOnTheOwningThreadCallsTheHandlerDirectly) {
    ThreadId ranOn = 0;
    CMessageWindow window([&](uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
        ranOn = GetCurrentThreadId();
        return msg == kPing ? static_cast<LRESULT>(w) + l : -1;
    });
    // The handler runs on the caller's own thread and returns 40 + 2.
    EXPECT_EQ(SendMessage(window.Handle(), kPing, 40, 2), 42);
    EXPECT_EQ(ranOn, GetCurrentThreadId());
}

TEST(Messaging, SendFromAnotherThreadWaitsForTheOwnersResult) {
    std::vector<ThreadId> ranOn;
    WindowThread owner([&](uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg != kPing)
            return 0;
        ranOn.push_back(GetCurrentThreadId());
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the sender must wait
        return static_cast<LRESULT>(w) * 100 + l;
    });
    // 4 * 100 + 2 gives 402; the second send gives 0 * 100 - 7 = -7, so negative results come back
    // intact.
    EXPECT_EQ(SendMessage(owner.Handle(), kPing, 4, 2), 402);
    EXPECT_EQ(SendMessage(owner.Handle(), kPing, 0, -7), -7);
    // ranOn is written on the owner's thread only while this thread waits in SendMessage, so
    // reading it here comes after both sends.
    ASSERT_EQ(ranOn.size(), 2u);
    EXPECT_EQ(ranOn[0], owner.Id());
    EXPECT_EQ(ranOn[1], owner.Id());
}

TEST(Messaging, UnknownAndDestroyedWindowsAnswerZero) {
    int calls = 0;
    WindowHandle stale;
    {
        CMessageWindow window([&](uint32_t, WPARAM, LPARAM) -> LRESULT { return ++calls; });
        stale = window.Handle();
        EXPECT_TRUE(IsWindow(stale));
    }
    EXPECT_FALSE(IsWindow(stale));
    // A destroyed window, the empty handle and a made-up handle all answer 0 without running any
    // handler.
    EXPECT_EQ(SendMessage(stale, kPing, 0, 0), 0);
    EXPECT_EQ(SendMessage(WindowHandle{}, kPing, 0, 0), 0);
    EXPECT_EQ(SendMessage(WindowHandle{0xdeadbeef}, kPing, 0, 0), 0);
    // Destroying an already destroyed window reports failure.
    EXPECT_FALSE(DestroyWindow(stale));
    EXPECT_EQ(calls, 0);

    // From another thread as well (the cross-thread path looks the window up too).
    LRESULT fromWorker = -1;
    CThread worker([&] { fromWorker = SendMessage(stale, kPing, 0, 0); });
    worker.Join();
    EXPECT_EQ(fromWorker, 0);
}

TEST(Messaging, ASenderWaitingOnADestroyedWindowGetsZero) {
    // The owner never pumps: the sender can only come back through the
    // window's destruction (the owner then stays alive) or the owner's end.
    for (bool endThread : {false, true}) {
        SCOPED_TRACE(endThread ? "owner thread ends" : "window destroyed");
        std::atomic<int> handled{0};
        CEvent created, release, returned;
        WindowHandle handle;
        CThread owner([&] {
            handle = CreateMessageWindow([&](uint32_t, WPARAM, LPARAM) -> LRESULT {
                ++handled;
                return 5;
            });
            created.Set();
            WaitOrAbort(release, "release");
            if (!endThread) {
                DestroyWindow(handle);
                // The owner stays alive until the send returns, so in this pass only the window's
                // destruction can release the sender.
                WaitOrAbort(returned, "send to return after the destruction");
            }
        });
        WaitOrAbort(created, "window");
        LRESULT result = -1;
        CThread sender([&] {
            result = SendMessage(handle, kPing, 0, 0);
            returned.Set();
        });
        // 100 ms without a return shows the send is blocked while the owner does not pump.
        EXPECT_FALSE(returned.Wait(100)) << "the send must wait for the owner";
        release.Set();
        owner.Join();
        sender.Join();
        // In both passes the sender gets 0 and the handler never runs.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(handled, 0);
        EXPECT_FALSE(IsWindow(handle));
    }
}

TEST(Messaging, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    // Each thread owns a window and, without pumping, sends to the other's;
    // both handlers must run while their owners wait in SendMessage.
    struct Side {
        WindowHandle window;
        LRESULT answer = 0;
        ThreadId handledOn = 0;
    };
    Side a, b;
    CEvent aReady, bReady, aGo, bGo, aDone, bDone;
    auto body = [](Side& self, Side& other, LRESULT value, CEvent& ready, CEvent& go,
                   CEvent& done) {
        self.window = CreateMessageWindow([&self, value](uint32_t, WPARAM, LPARAM) -> LRESULT {
            self.handledOn = GetCurrentThreadId();
            return value;
        });
        ready.Set();
        WaitOrAbort(go, "go");
        // Both threads may be in this send at once; each returns only because its wait also
        // dispatches the other's send to its own window.
        self.answer = SendMessage(other.window, kPing, 0, 0);
        done.Set();
        // Stay alive (and serving) until the other side has its answer too.
        PumpUntil([] { return false; }, 300);
        DestroyWindow(self.window);
    };
    CThread ta([&] { body(a, b, 11, aReady, aGo, aDone); });
    CThread tb([&] { body(b, a, 22, bReady, bGo, bDone); });
    WaitOrAbort(aReady, "a ready");
    WaitOrAbort(bReady, "b ready");
    aGo.Set();
    bGo.Set();
    WaitOrAbort(aDone, "a's send");
    WaitOrAbort(bDone, "b's send");
    ta.Join();
    tb.Join();
    // a's send is answered by b's handler with 22, on b's thread, and the reverse for b.
    EXPECT_EQ(a.answer, 22);
    EXPECT_EQ(b.answer, 11);
    EXPECT_EQ(a.handledOn, ta.Id());
    EXPECT_EQ(b.handledOn, tb.Id());
}

TEST(Messaging, AHandlerMaySendBackToItsBlockedSender) {
    // The asker sends to the worker's window; that handler asks the asker's
    // window for a value while the asker is still blocked in the first send.
    WindowHandle back;
    WindowThread worker([&back](uint32_t msg, WPARAM, LPARAM) -> LRESULT {
        // The asker sets back before it sends, so back is valid when this handler runs; the answer
        // is 7 * 6 = 42.
        return msg == kPing ? SendMessage(back, kPing, 0, 0) * 6 : 0;
    });
    LRESULT answer = 0;
    CEvent answered;
    CThread asker([&] {
        CMessageWindow window([](uint32_t, WPARAM, LPARAM) -> LRESULT { return 7; });
        back = window.Handle();
        // While blocked here, the asker dispatches the worker's nested send to its own window.
        answer = SendMessage(worker.Handle(), kPing, 0, 0);
        answered.Set();
    });
    WaitOrAbort(answered, "nested send");
    asker.Join();
    EXPECT_EQ(answer, 42);
}

TEST(Messaging, PumpUntilAConditionOrATimeOut) {
    int received = 0;
    CMessageWindow window([&](uint32_t msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == kPing)
            ++received;
        return 0;
    });
    const WindowHandle handle = window.Handle();

    EXPECT_FALSE(WaitAndDispatch(20)) << "nothing was sent";
    const auto start = std::chrono::steady_clock::now();
    // With a predicate that never holds, PumpUntil returns false, and only after the full 80 ms.
    EXPECT_FALSE(PumpUntil([] { return false; }, 80));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));

    // Posted thread messages are not handled (or lost) by pumping.
    DrainOwnQueue();
    // This posted message must survive the pumping below; it is read back at the end.
    ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), kPing, 0, 99));

    CThread sender([handle] {
        for (int i = 0; i < 3; ++i)
            SendMessage(handle, kPing, 0, 0);
    });
    // Each of the three sends blocks the sender until this pump dispatches it, so received reaches
    // 3 during the pumping.
    EXPECT_TRUE(PumpUntil([&] { return received == 3; }, 10000));
    sender.Join();
    EXPECT_EQ(received, 3);

    CThread late([handle] { SendMessage(handle, kPing, 0, 0); });
    // WaitAndDispatch returns true once it has dispatched the late send.
    EXPECT_TRUE(WaitAndDispatch(10000));
    late.Join();
    EXPECT_EQ(received, 4);

    Message m;
    ASSERT_TRUE(PeekMessage(&m, PM_REMOVE));
    // lParam 99 shows that all the pumping left the posted message in the queue.
    EXPECT_EQ(m.lParam, 99);
}
