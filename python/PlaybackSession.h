#pragma once
#include "engine/Status.h"
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "control/CVarnelle.h"
#include "platform/PlatformTypes.h"

// One file played by a control that lives on a thread of its own, which
// pumps the control's messages for as long as the session exists. Callers
// on any thread reach the control through that thread, so a Python program
// controls a playback without pumping anything itself.
class PlaybackSession {
  public:
    struct Settings {
        std::string file;
        std::string device; // "null", or an ALSA PCM ("default")
        LONG volume = 100;
        LONG begin = 0; // the selection, in ms; an end not after begin: the file's end
        LONG end = 0;
        LONG start = 0; // where playback starts; ignored below begin
        bool loop = false;
        bool strict = false;
    };

    explicit PlaybackSession(Settings settings);
    ~PlaybackSession() { Close(); }
    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;

    // Starts playing at the current position: the start's status (Busy
    // while a playback of this session runs), with what failed (the
    // device's reason when the sound output cannot be opened).
    Status Start();
    // Stops the playback and waits until its worker has let the device go;
    // the session does nothing after.
    void Close();
    void Stop();
    bool Playing() const { return playing; }
    // Waits until the playback has ended, at most timeoutMs; false on time-out.
    bool Wait(uint32_t timeoutMs);
    LONG Position();
    void Seek(LONG ms);
    LONG Volume();
    void SetVolume(LONG percent);
    LONG DurationMs() const { return durationMs; }

  private:
    void Run(Settings settings);
    // Runs call on the session's thread and returns once it has; nothing
    // once the session is closed.
    void OnOwner(const std::function<void()>& call);
    void NoteState();

    CVarnelle* control = nullptr; // the session thread's
    platform::WindowHandle window;
    std::string device;
    LONG durationMs = 0;
    bool quit = false; // read and written on the session thread only
    std::atomic<bool> playing = false;
    std::mutex stateLock;
    std::condition_variable stateChanged;
    std::thread owner;
};
