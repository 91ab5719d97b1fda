#include "engine/FileStream.h"

#include <sys/stat.h>

#include <atomic>

namespace {

std::atomic<StreamMaker> streamMaker{nullptr};

} // namespace

FILE* StreamFromDescriptor(int descriptor, const char* mode) {
    if (const StreamMaker maker = streamMaker.load(std::memory_order_acquire))
        return maker(descriptor, mode);
    return ::fdopen(descriptor, mode);
}

int64_t StreamSize(FILE* stream) {
    struct stat status {};
    if (const int descriptor = ::fileno(stream);
        descriptor >= 0 && ::fstat(descriptor, &status) == 0)
        return static_cast<int64_t>(status.st_size);
    const off_t here = ::ftello(stream);
    if (here < 0 || ::fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ::ftello(stream);
    if (::fseeko(stream, here, SEEK_SET) != 0)
        return -1;
    return end;
}

void SetStreamMakerForTests(StreamMaker maker) {
    streamMaker.store(maker, std::memory_order_release);
}
