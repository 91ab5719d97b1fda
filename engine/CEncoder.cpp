#include "engine/CEncoder.h"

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
    file.reset(std::fopen(fileName.c_str(), "wb"));
    if (!file)
        return Fail(ResultCode::CannotAccessOutput);
    // Larger stdio blocks: a 4096-frame step is 16 KiB of 16-bit stereo, and
    // stdio ignores a size given without a buffer.
    fileBuffer = std::make_unique_for_overwrite<char[]>(kFileBufferBytes);
    std::setvbuf(file.get(), fileBuffer.get(), _IOFBF, kFileBufferBytes);
    return true;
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
        writeFailed = true;
    return written;
}
