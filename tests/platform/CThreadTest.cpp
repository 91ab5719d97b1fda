/*
 * Tests CThread. Its Id is readable right after construction and matches what GetCurrentThreadId
 * reports inside the body, and bodies may be move-only. On POSIX the worker's signal mask blocks
 * stop signals, leaves fault signals deliverable and leaves the creating thread's mask untouched.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <pthread.h>

#include <csignal>
#endif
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
    // The ids are read before joining, so they do not depend on the bodies having run yet.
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

// Stop signals are the host's: a worker never takes one, faults stay
// deliverable, and the starting thread's own mask is left as it was.
TEST(CThread, WorkersBlockProcessSignalsButNotFaults) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows sends no process signals to threads";
#else
    sigset_t before;
    // SIG_BLOCK with a null set only queries the current mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    sigset_t inside;
    CThread worker([&inside] { pthread_sigmask(SIG_BLOCK, nullptr, &inside); });
    worker.Join();
    for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        EXPECT_EQ(sigismember(&inside, stop), 1) << stop;
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT})
        EXPECT_EQ(sigismember(&inside, fault), 0) << fault;
    sigset_t after;
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    // The creator's mask is compared with its own earlier state, so the check holds whether or not
    // the runner already blocks these signals.
    for (int stop : {SIGINT, SIGTERM, SIGHUP})
        EXPECT_EQ(sigismember(&after, stop), sigismember(&before, stop)) << stop;
#endif
}
