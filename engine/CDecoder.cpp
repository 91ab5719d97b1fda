#include "engine/CDecoder.h"

#include "engine/Result.h"
#include "framework/BlockSteps.h"
#include "platform/FileAccess.h"

void CDecoder::Reset() {
    if (steps::PrepareOutputs(*this, format.nChannels != 1))
        state = ResetDone;
}

void CDecoder::Process() {
    if (!IsOpened()) {
        steps::FinishProducer(*this);
        return;
    }
    Step();
}

bool CDecoder::Open() {
    if (fileName.empty())
        return Fail(ResultCode::CannotAccessInput);
    // Only a regular file has an end: a FIFO, a device such as /dev/zero or
    // a directory would block the open or feed the parser forever.
    const int descriptor = platform::OpenRegularFileForReading(fileName);
    if (descriptor < 0)
        return Fail(ResultCode::CannotAccessInput);
    if (!file.Open(descriptor, "rb"))
        return Fail(ResultCode::CannotAccessInput);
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
