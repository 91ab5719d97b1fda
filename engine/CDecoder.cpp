#include "engine/CDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Result.h"
#include "framework/BlockSteps.h"

void CDecoder::Reset() {
    if (steps::PrepareOutputs(*this, format.nChannels != 1))
        state = ResetDone;
}

void CDecoder::Process() {
    if (!opened) {
        steps::FinishProducer(*this);
        return;
    }
    Step();
}

bool CDecoder::Open() {
    if (fileName.empty())
        return Fail(ResultCode::CannotAccessInput);
    // Only a regular file has an end: a FIFO, a device such as /dev/zero or
    // a directory would block the open or feed the parser forever. The open
    // does not wait for a FIFO's writer, and the check is on what was opened,
    // so a link to such a file is refused too.
    const int descriptor = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return Fail(ResultCode::CannotAccessInput);
    struct stat status {};
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return Fail(ResultCode::CannotAccessInput);
    }
    file.reset(StreamFromDescriptor(descriptor, "rb"));
    if (!file) {
        ::close(descriptor);
        return Fail(ResultCode::CannotAccessInput);
    }
    // Larger stdio blocks: a 4096-frame step is 16 KiB of 16-bit stereo, and
    // stdio ignores a size given without a buffer.
    fileBuffer = std::make_unique_for_overwrite<char[]>(kFileBufferBytes);
    std::setvbuf(file.get(), fileBuffer.get(), _IOFBF, kFileBufferBytes);
    SetResult(ResultCode::Success);
    return true;
}

bool CDecoder::Succeed() {
    SetResult(ResultCode::Success);
    return true;
}

bool CDecoder::Fail(ResultCode code) {
    SetResult(code);
    return false;
}
