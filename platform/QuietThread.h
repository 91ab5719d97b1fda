#pragma once
#include <thread>
#include <utility>
#ifndef _WIN32
#include <pthread.h>

#include <csignal>
#endif

namespace platform {

// Starts a thread that never takes a signal sent to the process, such as
// the stop signals a command line host handles: the kernel hands those to
// any thread that does not block them, so a host could otherwise see them
// out of order on two threads at once. Faults stay deliverable, so a crash
// in the thread is still reported where it happened. Windows delivers no
// such signals to a thread: there it is a plain thread.
template <class... Args> std::thread QuietThread(Args&&... args) {
#ifndef _WIN32
    sigset_t blocked;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS, SIGPIPE})
        sigdelset(&blocked, fault);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    // The new thread inherits the mask from its first instruction on.
    struct Restore {
        sigset_t mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};
#endif
    return std::thread(std::forward<Args>(args)...);
}

} // namespace platform
