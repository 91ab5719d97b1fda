#include "cli/RemovalList.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>

namespace {

// Plain storage a signal handler can read: a slot is read only once it is
// marked filled, and marked taken before its file goes.
enum SlotState : int { kFree, kTaken, kFilled };
struct Slot {
    std::atomic<int> state;
    char path[4096];
};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
Slot slots[8];

} // namespace

int ListForRemoval(const std::string& path) {
    for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
        int free = kFree;
        if (path.size() >= sizeof slots[i].path ||
            !slots[i].state.compare_exchange_strong(free, kTaken))
            continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state = kFilled;
        return i;
    }
    return -1;
}

void Unlist(int slot) {
    if (slot < 0)
        return;
    // Taken already when the handler removed it first.
    int filled = kFilled;
    slots[slot].state.compare_exchange_strong(filled, kTaken);
    slots[slot].state = kFree;
}

void RemoveListedNow() {
    for (Slot& slot : slots) {
        int filled = kFilled;
        if (slot.state.compare_exchange_strong(filled, kTaken))
            ::unlink(slot.path);
    }
}
