#include "engine/CEncoder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/Result.h"
#include "framework/BlockSteps.h"

void CEncoder::Reset() {
    if (steps::ConnectInputs(*this, format.nChannels != 1))
        state = ResetDone;
}

void CEncoder::Process() {
    if (!opened) {
        state = Finished;
        return;
    }
    Step();
}

bool CEncoder::CreateOutput() {
    if (fileName.empty())
        return Fail(ResultCode::CannotAccessOutput);
    // The control refuses such an output after the open; refused here, it
    // never costs the user's file.
    if (format.nChannels != 1 && format.nChannels != 2)
        return Fail(ResultCode::OutputChannels);
    // Opened without truncation: the lock decides first whether this job
    // may change the file at all.
    const int descriptor = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return Fail(ResultCode::CannotAccessOutput);
    auto refuse = [descriptor] {
        ::close(descriptor);
        return Fail(ResultCode::CannotAccessOutput);
    };
    // Devices and pipes (/dev/null, a terminal) are neither locked nor
    // truncated: many jobs may write /dev/null at once.
    struct stat status {};
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    // flock, not fcntl: its lock belongs to the open file, so it also keeps
    // out a second job of this very process. A file system without locks
    // (EOPNOTSUPP, ENOLCK) is written unlocked, as before.
    if (regular && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return refuse();
    if (regular && ::ftruncate(descriptor, 0) != 0)
        return refuse();
    file.reset(StreamFromDescriptor(descriptor, "wb"));
    if (!file)
        return refuse();
    // Larger stdio blocks: a 4096-frame step is 16 KiB of 16-bit stereo, and
    // stdio ignores a size given without a buffer.
    fileBuffer = std::make_unique_for_overwrite<char[]>(kFileBufferBytes);
    std::setvbuf(file.get(), fileBuffer.get(), _IOFBF, kFileBufferBytes);
    return true;
}

void CEncoder::CloseOutput() {
    if (file && std::fclose(file.release()) != 0)
        NoteWriteFailure();
}

bool CEncoder::Succeed() {
    opened = true;
    SetResult(ResultCode::Success);
    return true;
}

bool CEncoder::Fail(ResultCode code) {
    SetResult(code);
    return false;
}

size_t CEncoder::WriteBytes(const void* bytes, size_t count) {
    if (!file || count == 0)
        return 0;
    size_t written = std::fwrite(bytes, 1, count, file.get());
    if (written != count)
        NoteWriteFailure();
    return written;
}
