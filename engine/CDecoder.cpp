#include "engine/CDecoder.h"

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
    file.reset(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        return Fail(ResultCode::CannotAccessInput);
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
