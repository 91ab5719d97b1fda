#include "engine/CDecoder.h"

#include <cerrno>
#include <cstring>

#include "framework/BlockSteps.h"
#include "platform/FileAccess.h"

void CDecoder::Reset() {
    if (steps::PrepareOutputs(*this, steps::SideChannels(format.nChannels)))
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
    if (descriptor < 0) {
        const int error = errno;
        return Fail({ResultCode::CannotAccessInput,
                     fileName + ": " + (error != 0 ? std::strerror(error) : "not a regular file"),
                     error});
    }
    if (!file.Open(descriptor, "rb")) {
        const int error = errno;
        return Fail({ResultCode::CannotAccessInput, fileName + ": " + std::strerror(error), error});
    }
    return Succeed();
}

bool CDecoder::Succeed() {
    openStatus = {};
    return true;
}

bool CDecoder::Fail(Status failure) {
    openStatus = std::move(failure);
    return false;
}
