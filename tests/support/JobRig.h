#pragma once
// A job run as the control runs one: scripted decoder and recording sink, a
// message window on the test's thread, ConverterThread on a worker thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/CDecoder.h"
#include "engine/CEncoder.h"
#include "job/CConverter.h"
#include "platform/PlatformTypes.h"

namespace jobrig {

using Channels = std::vector<std::vector<float>>;

// What the blocks did. Owned by the test, so it outlives the graph that the
// worker deletes.
struct Recording {
    int decoderSteps = 0;
    int sinkSteps = 0;
    std::vector<std::string> log; // finishes and destructions, in order
    Channels received;
};

// Delivers the given samples, `chunk` frames per step, and states whatever
// duration it is told to.
class ScriptedDecoder : public CDecoder {
  public:
    Channels samples;
    int32_t chunk = 1000;
    int32_t durationMs = 0;
    std::function<void(int step)> onStep; // on the worker, before each step
    std::function<void()> onDuration;     // on the worker, while the chain is built
    Recording* recording;

    ScriptedDecoder(Channels input, uint32_t rate, int32_t statedMs, Recording* into);
    ~ScriptedDecoder() override;

    void Step() override;
    void Finish() override;
    int GetProgress() override { return 0; }
    int GetDuration() override;

  private:
    size_t written = 0;
};

// Keeps every sample it receives; can refuse its reset.
class RecordingEncoder : public CEncoder {
  public:
    bool refuseReset = false;
    Recording* recording;

    RecordingEncoder(uint32_t rate, int channels, Recording* into);
    ~RecordingEncoder() override;

    void Reset() override;
    void Step() override;
    void Finish() override;
};

// `frames` of a ramp in [0, 1); the right channel runs the other way.
Channels Ramp(int channels, size_t frames);

struct Job {
    std::unique_ptr<JobStartInfo> info = std::make_unique<JobStartInfo>();
    ScriptedDecoder* decoder = nullptr;
    RecordingEncoder* sink = nullptr; // null when the test supplies its own
};

// A job from a scripted decoder to `sink`, or to a RecordingEncoder of
// outRate and outChannels when `sink` is null.
Job MakeJob(Recording& recording, Channels input, uint32_t inRate, int32_t statedMs,
            uint32_t outRate, int outChannels, std::unique_ptr<CEncoder> sink = nullptr);

struct Outcome {
    std::vector<platform::LPARAM> progress;  // WM_JOB_EVENT wParam 1, in order
    std::vector<platform::LPARAM> positions; // WM_JOB_EVENT wParam 0, in order
    std::vector<platform::LPARAM> done;      // WM_JOB_DONE lParams
    std::vector<platform::WPARAM> doneFlags; // WM_JOB_DONE wParams
    std::vector<std::string> logAtDone;      // the recording's log at WM_JOB_DONE
};

// Called in the window's handler for every message, while the worker waits;
// its result is the handler's.
using Responder = std::function<platform::LRESULT(uint32_t message, platform::LPARAM lParam,
                                                  platform::ThreadId worker)>;

// Starts the worker, waits for its queue, pumps until WM_JOB_DONE, joins.
Outcome RunJob(std::unique_ptr<JobStartInfo> job, Recording& recording,
               const Responder& respond = {});

} // namespace jobrig
