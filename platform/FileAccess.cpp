#include "platform/FileAccess.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<StreamMaker> streamMaker{nullptr};

} // namespace

FILE* StreamFromDescriptor(int descriptor, const char* mode) {
    if (const StreamMaker maker = streamMaker.load(std::memory_order_acquire))
        return maker(descriptor, mode);
    return ::fdopen(descriptor, mode);
}

void SetStreamMaker(StreamMaker maker) { streamMaker.store(maker, std::memory_order_release); }

bool SameExistingFile(const std::string& first, const std::string& second) {
    const auto a = IdentifyFile(first);
    return a && a == IdentifyFile(second);
}

} // namespace platform
