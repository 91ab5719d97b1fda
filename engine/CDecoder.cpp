#include "engine/CDecoder.h"

#include "engine/Result.h"
#include "framework/BlockSteps.h"

void CDecoder::Reset() {
    if (format.nChannels == 1)
        outRight = nullptr;
    if (!outLeft || (format.nChannels != 1 && !outRight))
        return;
    steps::PrepareOutputs(outLeft, outRight);
    state = ResetDone;
}

bool CDecoder::Open() {
    if (fileName.empty())
        return Fail(1);
    file.reset(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        return Fail(1);
    // Larger stdio blocks: a 4096-frame step is 16 KiB of 16-bit stereo, and
    // stdio ignores a size given without a buffer.
    fileBuffer = std::make_unique_for_overwrite<char[]>(kFileBufferBytes);
    std::setvbuf(file.get(), fileBuffer.get(), _IOFBF, kFileBufferBytes);
    SetResult(0);
    return true;
}

bool CDecoder::Succeed() {
    SetResult(0);
    return true;
}

bool CDecoder::Fail(int code) {
    SetResult(code);
    return false;
}
