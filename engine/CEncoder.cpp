#include "engine/CEncoder.h"

#include <cerrno>
#include <cstring>

#include "framework/BlockSteps.h"
#include "platform/FileAccess.h"

void CEncoder::Reset() {
    if (steps::ConnectInputs(*this, steps::SideChannels(format.nChannels)))
        state = ResetDone;
}

void CEncoder::Process() {
    if (!opened) {
        state = Finished;
        return;
    }
    Step();
    // Nothing more reaches a failed output (a full disk, a closed pipe): the
    // job ends at once instead of encoding the rest of its input for nothing.
    if (WriteFailed())
        state = Finished;
}

bool CEncoder::CreateOutput() {
    if (fileName.empty())
        return Fail(ResultCode::CannotAccessOutput);
    // The control refuses such an output after the open; refused here, it
    // never costs the user's file.
    if (format.nChannels < 1 || format.nChannels > mostChannels)
        return Fail(ResultCode::OutputChannels);
    // Created or truncated under an exclusive hold, so a second job onto a
    // file being written (in any process) is refused; devices such as
    // /dev/null are shared.
    const int descriptor = platform::OpenOutputFile(fileName);
    if (descriptor < 0 || !file.Open(descriptor, "wb")) {
        const int error = errno;
        return Fail(
            {ResultCode::CannotAccessOutput, fileName + ": " + std::strerror(error), error});
    }
    return true;
}

void CEncoder::CloseOutput() {
    if (file && std::fclose(file.release()) != 0)
        NoteWriteFailure();
}

bool CEncoder::Succeed() {
    opened = true;
    openStatus = {};
    return true;
}

bool CEncoder::Fail(Status failure) {
    openStatus = std::move(failure);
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
