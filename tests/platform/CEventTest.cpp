/*
 * Tests CEvent as an auto-resetting event. A set releases a single wait and is not counted twice,
 * a timed wait returns false only after its time has passed, and a set on one thread releases a
 * wait on another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/CEvent.h"
#include "platform/CThread.h"

using namespace platform;

TEST(CEvent, OneSetLetsExactlyOneWaitThrough) {
    CEvent event;
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    SetEvent(event);
    // A second set before any wait adds nothing.
    SetEvent(event); // not counted: still one
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST(CEvent, WaitTimesOutAfterItsTime) {
    CEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(60));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST(CEvent, ReleasesAWaiterOnAnotherThread) {
    CEvent started, go;
    std::atomic<bool> passed{false};
    CThread waiter([&] {
        started.Set();
        go.Wait();
        passed = true;
    });
    ASSERT_TRUE(started.Wait(5000));
    EXPECT_FALSE(passed);
    go.Set();
    waiter.Join();
    EXPECT_TRUE(passed);
}
