#include <gtest/gtest.h>

#include <memory>

#include "platform/CThread.h"

using namespace platform;

TEST(CThread, IdIsKnownBeforeTheThreadRunsAndSeenInside) {
    const ThreadId mainId = GetCurrentThreadId();
    EXPECT_NE(mainId, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mainId);

    ThreadId seenA = 0, seenB = 0;
    auto payload = std::make_unique<int>(7); // move-only bodies are accepted
    int moved = 0;
    CThread a([&seenA, &moved, p = std::move(payload)] {
        seenA = GetCurrentThreadId();
        moved = *p;
    });
    CThread b([&seenB] { seenB = GetCurrentThreadId(); });
    const ThreadId idA = a.Id(), idB = b.Id();
    a.Join();
    b.Join();
    EXPECT_EQ(seenA, idA);
    EXPECT_EQ(seenB, idB);
    EXPECT_EQ(moved, 7);
    EXPECT_NE(idA, idB);
    EXPECT_NE(idA, mainId);
    EXPECT_NE(idA, 0u);
}
