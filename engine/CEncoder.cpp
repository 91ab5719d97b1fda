#include "engine/CEncoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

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

void CEncoder::SetFraming(int32_t size, LastFrame last) {
    frameSize = size;
    lastFrame = last;
    gatheredFrames = 0;
    const size_t channels = std::max<size_t>(format.nChannels, 1);
    gathered.assign(static_cast<size_t>(size) * channels, 0.0f);
    channelStarts.clear();
    for (size_t c = 0; c < channels; ++c)
        channelStarts.push_back(gathered.data() + c * static_cast<size_t>(size));
}

void CEncoder::Step() {
    // Without a frame size nothing could ever be handed on.
    if (frameSize < 1) {
        state = Finished;
        return;
    }
    const size_t channels = std::min(channelStarts.size(), static_cast<size_t>(in.Count()));
    const auto size = static_cast<size_t>(frameSize);
    for (;;) {
        const int32_t available = steps::FramesToTake(*this);
        if (available < 1)
            break;
        const int32_t n = std::min(available, frameSize - gatheredFrames);
        for (size_t c = 0; c < channels; ++c)
            steps::ReadSamples(in[static_cast<int>(c)], this,
                               gathered.data() + c * size + static_cast<size_t>(gatheredFrames), n);
        gatheredFrames += n;
        if (gatheredFrames == frameSize) {
            EncodeGathered(frameSize);
            if (WriteFailed())
                return;
        }
    }
    // The input has ended (FramesToTake finished the sink): its short rest.
    if (state != Finished || gatheredFrames == 0 || lastFrame == LastFrame::Drop)
        return;
    int32_t frames = gatheredFrames;
    if (lastFrame == LastFrame::Pad) {
        for (size_t c = 0; c < channels; ++c)
            std::fill(gathered.begin() +
                          static_cast<std::ptrdiff_t>(c * size + static_cast<size_t>(frames)),
                      gathered.begin() + static_cast<std::ptrdiff_t>((c + 1) * size), 0.0f);
        frames = frameSize;
    }
    EncodeGathered(frames);
}

void CEncoder::EncodeGathered(int32_t frames) {
    gatheredFrames = 0;
    EncodeFrame(channelStarts.data(), frames);
}

void CEncoder::EncodeFrame(const float* const*, int32_t) {}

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
    if (!file)
        return;
    errno = 0;
    if (std::fclose(file.release()) != 0)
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

void CEncoder::NoteWriteFailure() {
    const int error = errno;
    if (error == 0)
        NoteRunFailure(ResultCode::WriteError);
    else
        NoteRunFailure({ResultCode::WriteError, fileName + ": " + std::strerror(error), error});
}

size_t CEncoder::WriteBytes(const void* bytes, size_t count) {
    if (!file || count == 0)
        return 0;
    // A short write that sets no errno must not pass off an older one.
    errno = 0;
    size_t written = std::fwrite(bytes, 1, count, file.get());
    if (written != count)
        NoteWriteFailure();
    return written;
}
