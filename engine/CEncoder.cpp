#include "engine/CEncoder.h"

#include "engine/Result.h"
#include "framework/BlockSteps.h"

void CEncoder::Reset() {
    if (!steps::ConnectInputs(this, inLeft, inRight, format.nChannels != 1))
        return;
    state = ResetDone;
}

bool CEncoder::Open(const void* /*params*/) {
    if (fileName.empty())
        return Fail(2);
    file.reset(std::fopen(fileName.c_str(), "wb"));
    if (!file)
        return Fail(2);
    // Larger stdio blocks: a 4096-frame step is 16 KiB of 16-bit stereo, and
    // stdio ignores a size given without a buffer.
    fileBuffer = std::make_unique_for_overwrite<char[]>(kFileBufferBytes);
    std::setvbuf(file.get(), fileBuffer.get(), _IOFBF, kFileBufferBytes);
    SetResult(0);
    return true;
}

bool CEncoder::Fail(int code) {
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
