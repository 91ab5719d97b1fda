/*
 * Keeps two process-wide switches in atomics: the stream maker that StreamFromDescriptor uses in
 * place of fdopen, and the create-only rule for outputs.
 */
#include "platform/FileAccess.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<StreamMaker> streamMaker{nullptr};
std::atomic<bool> outputsMustBeNew{false};

} // namespace

FILE* StreamFromDescriptor(int descriptor, const char* mode) {
    if (const StreamMaker maker = streamMaker.load(std::memory_order_acquire))
        return maker(descriptor, mode);
    return ::fdopen(descriptor, mode);
}

void SetStreamMaker(StreamMaker maker) { streamMaker.store(maker, std::memory_order_release); }

void SetOutputsMustBeNew(bool mustBeNew) { outputsMustBeNew.store(mustBeNew); }

bool OutputsMustBeNew() { return outputsMustBeNew.load(); }

bool SameExistingFile(const std::string& first, const std::string& second) {
    // A missing first name gives no identity and false, so two missing names never count as one
    // file.
    const auto a = IdentifyFile(first);
    return a && a == IdentifyFile(second);
}

} // namespace platform
