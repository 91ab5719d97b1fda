#include "python/PlaybackSession.h"

#include <chrono>
#include <future>

#include "platform/Messaging.h"
#include "platform/WaveOut.h"
#include "python/ReadingMode.h"

namespace {

constexpr uint32_t kRunCall = platform::WM_USER + 1;

// Silence only when asked for: a device that cannot be opened fails the
// start, as it does for the command.
void UseDevice(const std::string& device) {
    if (device == "null")
        WaveOutUseNullDevice();
    else
        WaveOutUseSystemDevice(device, false);
}

} // namespace

PlaybackSession::PlaybackSession(Settings settings) : device(settings.device) {
    std::promise<void> ready;
    auto readyNow = ready.get_future();
    owner = std::thread([this, settings = std::move(settings), &ready]() mutable {
        CVarnelle session;
        control = &session;
        ApplyReadingMode(session, settings.strict);
        session.SetInputFile(settings.file);
        session.put_VolumePercent(settings.volume);
        session.put_SelectionBegin(settings.begin);
        session.put_SelectionEnd(settings.end);
        session.SetPlayPosition(settings.start);
        session.put_PlayLoop(settings.loop ? 1 : 0);
        session.get_Duration(&durationMs);
        window = platform::CreateMessageWindow(
            [](uint32_t message, platform::WPARAM, platform::LPARAM lParam) -> platform::LRESULT {
                if (message != kRunCall)
                    return 0;
                (*reinterpret_cast<const std::function<void()>*>(lParam))();
                return 1;
            });
        ready.set_value();
        // Until the session goes, and then until its job has finished its
        // device: the control is this thread's, and so is its pump.
        while (!quit || session.IsBusy()) {
            platform::WaitAndDispatch(50);
            NoteState();
        }
        platform::DestroyWindow(window);
        control = nullptr;
    });
    readyNow.wait();
}

void PlaybackSession::Close() {
    if (!owner.joinable())
        return;
    OnOwner([this] {
        control->PlayStop();
        quit = true;
    });
    owner.join();
}

void PlaybackSession::OnOwner(const std::function<void()>& call) {
    platform::SendMessage(window, kRunCall, 0, reinterpret_cast<platform::LPARAM>(&call));
}

void PlaybackSession::NoteState() {
    const bool now = control->IsBusy();
    if (now == playing)
        return;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        playing = now;
    }
    stateChanged.notify_all();
}

Status PlaybackSession::Start() {
    Status status;
    OnOwner([&] {
        // The control answers a start while busy with success and starts
        // nothing; a caller here is told instead.
        if (control->IsBusy()) {
            status = ResultCode::Busy;
            return;
        }
        // The sound output is process-wide: chosen again for each start.
        UseDevice(device);
        if (!control->PlayStart())
            status = control->LastJobStatus();
        NoteState();
    });
    return status;
}

void PlaybackSession::Stop() {
    OnOwner([this] { control->PlayStop(); });
}

bool PlaybackSession::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(stateLock);
    return stateChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [this] { return !playing; });
}

LONG PlaybackSession::Position() {
    LONG position = 0;
    OnOwner([&] { position = control->GetPlayPosition(); });
    return position;
}

void PlaybackSession::Seek(LONG ms) {
    OnOwner([&] { control->SetPlayPosition(ms); });
}

LONG PlaybackSession::Volume() {
    LONG percent = 0;
    OnOwner([&] { control->get_VolumePercent(&percent); });
    return percent;
}

void PlaybackSession::SetVolume(LONG percent) {
    OnOwner([&] { control->put_VolumePercent(percent); });
}
