#pragma once
#include <memory>
#include <thread>

#include "platform/PlatformTypes.h"

namespace platform {

// Id of the calling thread. Threads this layer did not start (the process's
// main thread, for one) get an id on their first call.
ThreadId GetCurrentThreadId();

// A thread with an id that is known before the thread runs, so the creator
// can address it (post to it) at once. The body may be move-only. The
// destructor joins a thread that was neither joined nor detached.
class CThread {
  public:
    template <class Body> explicit CThread(Body body) {
        Start(std::make_unique<Holder<Body>>(std::move(body)));
    }
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    ThreadId Id() const { return id; }
    void Join();
    void Detach();

    // The type-erased body (public for the system's thread entry).
    struct Runnable {
        virtual ~Runnable() = default;
        virtual void Run() = 0;
    };

  private:
    template <class Body> struct Holder : Runnable {
        explicit Holder(Body body) : body(std::move(body)) {}
        void Run() override { body(); }
        Body body;
    };

    void Start(std::unique_ptr<Runnable> body);

    ThreadId id = 0;
#ifdef _WIN32
    void* handle = nullptr; // the thread's handle until joined or detached
#else
    std::thread thread;
#endif
};

} // namespace platform
