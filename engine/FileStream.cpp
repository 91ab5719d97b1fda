/*
 * Sizes a stdio stream, and wraps a descriptor in a stream with its own large buffer.
 */
#include "engine/FileStream.h"

#include "platform/FileAccess.h"

int64_t StreamSize(FILE* stream) {
    if (const int64_t size = platform::DescriptorSize(::fileno(stream)); size >= 0)
        return size;
    const off_t here = ::ftello(stream);
    // Without a descriptor size it seeks to the end and back, leaving the position unchanged; a
    // stream that cannot seek gives -1.
    if (here < 0 || ::fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ::ftello(stream);
    if (::fseeko(stream, here, SEEK_SET) != 0)
        return -1;
    return end;
}

bool BufferedStream::Open(int descriptor, const char* mode) {
    stream.reset(platform::StreamFromDescriptor(descriptor, mode));
    if (!stream) {
        platform::CloseDescriptor(descriptor);
        return false;
    }
    buffer = std::make_unique_for_overwrite<char[]>(kFileBufferBytes);
    std::setvbuf(stream.get(), buffer.get(), _IOFBF, kFileBufferBytes);
    return true;
}
