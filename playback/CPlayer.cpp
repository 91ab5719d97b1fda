#include "playback/CPlayer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/PcmInterleave.h"
#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"

namespace {

// Polling is the only wait: the device hands buffers back on its own
// thread, which must never wait for the worker.
void SleepMilliseconds(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Milliseconds as a 32-bit count, wrapping like the device's counters.
int32_t WrapMs(double ms) { return static_cast<int32_t>(static_cast<int64_t>(ms)); }

} // namespace

CPlayer::~CPlayer() {
    if (device)
        waveOutReset(device.get());
    Release();
}

bool CPlayer::Open(const WAVEFORMATEX& input) {
    // Other widths than 8 are converted to 16 bits, so that is what the
    // device is opened for; the sizes follow from width and channels.
    // A wider layout is heard mixed down to stereo, as a device plays it.
    const auto channels = static_cast<uint16_t>(std::min<int>(input.nChannels, 2));
    format = PcmFormat(input.nSamplesPerSec, channels, input.wBitsPerSample == 8 ? 8 : 16);

    const auto instance = reinterpret_cast<uintptr_t>(this);
    HWAVEOUT opened = nullptr;
    MMRESULT result = waveOutOpen(&opened, WAVE_DEFAULT_DEVICE, &format, DeviceCallback, instance,
                                  CALLBACK_FUNCTION);
    if (result == WAVERR_SYNC)
        result = waveOutOpen(&opened, WAVE_DEFAULT_DEVICE, &format, DeviceCallback, instance,
                             CALLBACK_FUNCTION | WAVE_ALLOWSYNC);
    if (result != MMSYSERR_NOERROR)
        return Fail({ResultCode::WaveOutInitFailed, WaveOutSystemProblem()});
    device.reset(opened);
    active = true;
    return Succeed();
}

void CPlayer::Step() {
    Release();
    const int32_t frames = steps::FramesToTake(*this);
    if (frames < 1)
        return;
    WaitForRoom();
    Queue(Convert(frames));
}

void CPlayer::Finish() {
    WritePreRoll();
    while (queued.load() > 0)
        SleepMilliseconds(10);
    if (device)
        waveOutReset(device.get());
    Release();
}

void CPlayer::Stop() {
    active = false;
    if (device)
        waveOutPause(device.get());
    FlushDevice();
}

void CPlayer::FlushDevice() {
    // Buffers still held back for the pre-roll belong to the old position
    // as much as the queued ones.
    {
        std::lock_guard guard(listLock);
        for (BufferPtr& buffer : preRoll)
            done.push_back(std::move(buffer));
        preRoll.clear();
    }
    if (device)
        waveOutReset(device.get());
    Release();
}

int32_t CPlayer::GetElapsedTime() {
    if (!device)
        return 0;
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    if (waveOutGetPosition(device.get(), &time, sizeof time) != MMSYSERR_NOERROR)
        return 0;
    if (time.wType == TIME_SAMPLES)
        return PositionToMs(time);
    if (time.wType != TIME_BYTES && time.wType != TIME_MS)
        return 0;
    // Ask again in the unit the device offers.
    if (waveOutGetPosition(device.get(), &time, sizeof time) != MMSYSERR_NOERROR)
        return 0;
    return PositionToMs(time);
}

int32_t CPlayer::PositionToMs(const MMTIME& time) const {
    switch (time.wType) {
    case TIME_SAMPLES:
        return WrapMs(static_cast<double>(time.u.sample) / format.nSamplesPerSec * 1000.0);
    case TIME_BYTES:
        return WrapMs(static_cast<double>(time.u.cb) / format.nAvgBytesPerSec * 1000.0);
    case TIME_MS:
        return static_cast<int32_t>(time.u.ms);
    default:
        return 0;
    }
}

void CPlayer::DeviceCallback(HWAVEOUT, uint32_t msg, uintptr_t instance, uintptr_t param1,
                             uintptr_t) {
    if (msg != WOM_DONE)
        return;
    auto* player = reinterpret_cast<CPlayer*>(instance);
    const auto* header = reinterpret_cast<const WAVEHDR*>(param1);
    // The device held the buffer since Write() let go of it.
    player->ToDone(BufferPtr(reinterpret_cast<Buffer*>(header->dwUser)));
    player->queued.fetch_sub(1);
}

CPlayer::BufferPtr CPlayer::Convert(int32_t frames) {
    // Open() left the format at 8 or 16 bits.
    const size_t length = static_cast<size_t>(frames) * format.nBlockAlign;

    auto buffer = std::make_unique<Buffer>();
    buffer->samples = std::make_unique<char[]>(length);
    buffer->header.lpData = buffer->samples.get();
    buffer->header.dwBufferLength = static_cast<uint32_t>(length);
    buffer->header.dwUser = reinterpret_cast<uintptr_t>(buffer.get());

    ReadInterleavedPcm(in.left, format.nChannels != 1 ? in.right : nullptr, this, frames,
                       format.wBitsPerSample, reinterpret_cast<uint8_t*>(buffer->samples.get()));
    return buffer;
}

void CPlayer::Queue(BufferPtr buffer) {
    if (!active) {
        ToDone(std::move(buffer));
        return;
    }
    if (waveOutPrepareHeader(device.get(), &buffer->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        ToDone(std::move(buffer));
        return;
    }
    if (started) {
        Write(std::move(buffer));
        return;
    }
    size_t held;
    {
        std::lock_guard guard(listLock);
        preRoll.push_back(std::move(buffer));
        held = preRoll.size();
    }
    if (held < kPreRoll)
        return;
    WritePreRoll();
    started = true;
}

void CPlayer::Write(BufferPtr buffer) {
    // Counted before the write so that a buffer played at once can never
    // take the count below zero.
    queued.fetch_add(1);
    Buffer* handedOver = buffer.release();
    if (waveOutWrite(device.get(), &handedOver->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        queued.fetch_sub(1);
        // Dropped, never heard; released with the others.
        ToDone(BufferPtr(handedOver));
        return;
    }
    // A stop from the host between the check in Queue() and this write has
    // already reset the device; take the late buffer back so it is not heard.
    if (!active.load())
        waveOutReset(device.get());
}

void CPlayer::WritePreRoll() {
    std::vector<BufferPtr> held;
    {
        std::lock_guard guard(listLock);
        held.swap(preRoll);
    }
    for (BufferPtr& buffer : held) {
        if (active)
            Write(std::move(buffer));
        else
            ToDone(std::move(buffer));
    }
}

void CPlayer::WaitForRoom() const {
    while (queued.load() >= kMaxQueued)
        SleepMilliseconds(10);
}

void CPlayer::ToDone(BufferPtr buffer) {
    std::lock_guard guard(listLock);
    done.push_back(std::move(buffer));
}

void CPlayer::Release() {
    std::vector<BufferPtr> returned;
    {
        std::lock_guard guard(listLock);
        returned.swap(done);
    }
    // Last first, as they were taken; freed when `returned` goes.
    for (auto it = returned.rbegin(); it != returned.rend(); ++it)
        if (device)
            waveOutUnprepareHeader(device.get(), &(*it)->header, sizeof(WAVEHDR));
}
