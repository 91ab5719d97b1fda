/*
 * Swaps the streams the platform layer opens for fopencookie streams that fail on purpose. Arm
 * stores a FilePlan under a mutex and installs MakeFaultyStream, which copies the plan into a
 * per-stream Faulty cookie. The cookie's read, write, seek and close callbacks inject truncation,
 * EIO, short reads or ENOSPC against the real descriptor. FileFaults arms on construction and
 * disarms on destruction, and a child process gets the same plan as an environment string that the
 * preloaded copy parses before main.
 */
#include "support/FaultyFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/FileAccess.h"

namespace fixtures {
namespace {

std::mutex planLock;
FilePlan currentPlan;

// Returns a copy, so each stream keeps the plan that was current when it opened even if the plan
// changes later.
FilePlan Plan() {
    std::lock_guard<std::mutex> guard(planLock);
    return currentPlan;
}

// One stream's state: its descriptor and the plan it was made under.
struct Faulty {
    int descriptor;
    FilePlan plan;
    // Makes the truncation happen once per stream, on its first read.
    bool shrunk = false;
};

ssize_t ReadFaulty(void* cookie, char* into, size_t size) {
    auto& f = *static_cast<Faulty*>(cookie);
    if (f.plan.shrinksTo >= 0 && !f.shrunk) {
        f.shrunk = true;
        // The descriptor is read-only: cut the file through another one.
        const std::string self = "/proc/self/fd/" + std::to_string(f.descriptor);
        if (::truncate(self.c_str(), f.plan.shrinksTo) != 0)
            return -1;
    }
    if (f.plan.readFailsAt >= 0) {
        const off_t at = ::lseek(f.descriptor, 0, SEEK_CUR);
        if (at < 0 || at >= f.plan.readFailsAt) {
            errno = EIO;
            return -1;
        }
        // Short of the bad offset, the read is capped to stop right at it: at offset 90 with
        // readFailsAt 100, at most 10 bytes come back and the next read fails.
        size = std::min<size_t>(size, static_cast<size_t>(f.plan.readFailsAt - at));
    }
    if (f.plan.readChunk > 0)
        size = std::min<size_t>(size, static_cast<size_t>(f.plan.readChunk));
    return ::read(f.descriptor, into, size);
}

ssize_t WriteFaulty(void* cookie, const char* from, size_t size) {
    auto& f = *static_cast<Faulty*>(cookie);
    size_t allowed = size;
    if (f.plan.diskFullAt >= 0) {
        const off_t at = ::lseek(f.descriptor, 0, SEEK_CUR);
        if (at < 0)
            return -1;
        // Bytes past diskFullAt are never written: at offset 90 with diskFullAt 100, a 30-byte
        // write writes 10, reports ENOSPC and returns 10, and the next write returns -1.
        allowed = at >= f.plan.diskFullAt
                      ? 0
                      : std::min<size_t>(size, static_cast<size_t>(f.plan.diskFullAt - at));
    }
    size_t done = 0;
    while (done < allowed) {
        const ssize_t wrote = ::write(f.descriptor, from + done, allowed - done);
        // Once some bytes are down their count is returned instead of -1, so the caller can
        // account for what reached the file.
        if (wrote < 0)
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += static_cast<size_t>(wrote);
    }
    if (done < size) {
        errno = ENOSPC;
        return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    return static_cast<ssize_t>(done);
}

int SeekFaulty(void* cookie, off64_t* offset, int whence) {
    auto& f = *static_cast<Faulty*>(cookie);
    const off_t at = ::lseek(f.descriptor, *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

int CloseFaulty(void* cookie) {
    // Taking ownership here frees the cookie whatever close returns.
    const std::unique_ptr<Faulty> f(static_cast<Faulty*>(cookie));
    return ::close(f->descriptor);
}

FILE* MakeFaultyStream(int descriptor, const char* mode) {
    const FilePlan plan = Plan();
    const bool writing = std::strchr(mode, 'w') != nullptr;
    // Only modes containing 'w' count as writing, and for them only diskFullAt matters; any other
    // mode is treated as input.
    const bool faulty = writing
                            ? plan.diskFullAt >= 0
                            : plan.readFailsAt >= 0 || plan.readChunk > 0 || plan.shrinksTo >= 0;
    if (!faulty)
        return ::fdopen(descriptor, mode);
    // The stream owns its cookie from here; without one the caller closes
    // the descriptor.
    auto cookie = std::make_unique<Faulty>(Faulty{descriptor, plan});
    FILE* stream =
        ::fopencookie(cookie.get(), mode, {ReadFaulty, WriteFaulty, SeekFaulty, CloseFaulty});
    if (stream)
        cookie.release();
    return stream;
}

void Arm(const FilePlan& plan) {
    {
        std::lock_guard<std::mutex> guard(planLock);
        currentPlan = plan;
    }
    platform::SetStreamMaker(MakeFaultyStream);
}

constexpr const char* kPlanVariable = "DRELVOX_TEST_FILE_PLAN";

} // namespace

FileFaults::FileFaults(const FilePlan& plan) { Arm(plan); }

// The stream maker is cleared before the plan is reset; streams already open keep their own copy
// of the plan.
FileFaults::~FileFaults() {
    platform::SetStreamMaker(nullptr);
    std::lock_guard<std::mutex> guard(planLock);
    currentPlan = {};
}

// The plan goes out as four space-separated integers in field order, which ArmFromEnvironment
// reads back in that order.
std::string FileFaultsEnvironment(const FilePlan& plan) {
    // The sanitizer runtime of this build is already in the preloaded
    // library's dependencies; it need not come first.
    return "ASAN_OPTIONS=verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS} "
           "LD_PRELOAD='" DRELVOX_FAULTS_PRELOAD "' " +
           std::string(kPlanVariable) + "='" + std::to_string(plan.diskFullAt) + " " +
           std::to_string(plan.readFailsAt) + " " + std::to_string(plan.readChunk) + " " +
           std::to_string(plan.shrinksTo) + "'";
}

#ifdef DRELVOX_FAULTS_PRELOAD_MODULE
namespace {
// In the preloaded copy: arms the plan the parent handed over before main.
__attribute__((constructor)) void ArmFromEnvironment() {
    const char* text = std::getenv(kPlanVariable);
    FilePlan plan;
    long long full = -1, fails = -1, chunk = 0, shrinks = -1;
    // Without the variable, or with fewer than four numbers, nothing is armed and files behave
    // normally.
    if (!text || std::sscanf(text, "%lld %lld %lld %lld", &full, &fails, &chunk, &shrinks) != 4)
        return;
    plan.diskFullAt = full;
    plan.readFailsAt = fails;
    plan.readChunk = static_cast<int32_t>(chunk);
    plan.shrinksTo = shrinks;
    Arm(plan);
}
} // namespace
#endif

} // namespace fixtures
