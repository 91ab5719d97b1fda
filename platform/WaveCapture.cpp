/*
 * Returns copies of a capture's options, bytes, reset offsets, format and counts, each taken under
 * dataLock. Play and SetPace reach the attached object under attachLock, and SetPace takes
 * dataLock inside it, so attachLock always comes first.
 */
#include "platform/WaveCapture.h"

#include "platform/NullWaveOut.h"

WaveCapture::WaveCapture(Options options) : options(std::move(options)) {}

WaveCapture::WaveCapture(Pace pace, uint32_t onlyUnit) {
    options.pace = pace;
    options.onlyUnit = onlyUnit;
}

void WaveCapture::Play(size_t count) {
    std::lock_guard guard(attachLock);
    if (attached)
        attached->PlayMore(count);
}

void WaveCapture::SetPace(Pace pace) {
    std::lock_guard guard(attachLock);
    {
        std::lock_guard data(dataLock);
        options.pace = pace;
    }
    // Resync runs after dataLock is released but while attachLock still holds, so it sees the new
    // pace and the attachment cannot change underneath it.
    if (attached)
        attached->Resync();
}

WaveCapture::Options WaveCapture::GetOptions() const {
    std::lock_guard data(dataLock);
    return options;
}

// Each getter returns a copy, so the caller reads it without holding dataLock.
std::vector<uint8_t> WaveCapture::Bytes() const {
    std::lock_guard data(dataLock);
    return bytes;
}

std::vector<size_t> WaveCapture::ResetOffsets() const {
    std::lock_guard data(dataLock);
    return resetOffsets;
}

WAVEFORMATEX WaveCapture::Format() const {
    std::lock_guard data(dataLock);
    return format;
}

WaveCapture::Counts WaveCapture::GetCounts() const {
    std::lock_guard data(dataLock);
    return counts;
}
