#pragma once
#include <cstdint>
#include <memory>

#include "engine/CDecoder.h"
#include "engine/CEncoder.h"
#include "engine/ReadingMode.h"
#include "engine/ResultCode.h"
#include "framework/SSystem.h"
#include "platform/CEvent.h"
#include "platform/PlatformTypes.h"

class CWavFilter;
class CPlayFilter;
class CPlayer;
class CResampler;

enum class JobKind { Conversion, Playback };

// What the control hands to a job's worker thread. The worker owns the record
// (and through it the opened decoder and sink) from the thread's start.
struct JobStartInfo {
    platform::WindowHandle messageWindow; // the control's; receives WM_JOB_*
    JobKind kind = JobKind::Conversion;
    std::unique_ptr<CDecoder> decoder;
    std::unique_ptr<CEncoder> sink; // an encoder, or the player for a playback
    int32_t volumePercent = 100;    // 10..500, clamped by the control
    int32_t selectionBegin = 0;     // ms from the start of the input
    int32_t selectionEnd = 0;       // ms; 0 or not after the begin: to the end
    int32_t startPosition = 0;      // ms; playback only
    // The worker keeps selectionBegin and startPosition as the control's
    // posts change them, for the play position it reports.
    // How the input was read: a playback that seeks back reads it afresh
    // the same way.
    ReadingMode reading = ReadingMode::Strict;
    // A conversion whose host takes the sound itself and never adjusts the
    // run: the filters that would pass every sample unchanged are left out
    // of its chain, saving their copies.
    bool leaveOutUnchangingFilters = false;
    // Signalled once the worker has a message queue. Shared, so the starter
    // can still be returning from its wait when the worker drops the record.
    std::shared_ptr<platform::CEvent> started = std::make_shared<platform::CEvent>();
};

// One job: decoder -> play filter -> wave filter -> (resampler) -> sink (a
// lean chain leaves out the filters that would change nothing), run
// on the worker thread with the control's thread messages applied between
// passes and progress (or the play position) sent to the control's window.
class CConverter : public SSystem {
  public:
    JobStartInfo* job;                 // not owned; its decoder and sink move into the graph
    CWavFilter* wavFilter = nullptr;   // null where a lean chain left it out
    CPlayFilter* playFilter = nullptr; // likewise
    CDecoder* decoderBlock = nullptr; // the chain's decoder once built; a far seek back replaces it
    CEncoder* sinkBlock = nullptr;    // the chain's sink, once built
    CPlayer* player = nullptr;        // the sink when the job is a playback
    CResampler* resampler = nullptr;

    explicit CConverter(JobStartInfo* startInfo) : job(startInfo) {}

    // Creates the filters and buffers and adds every block in chain order.
    void BuildChain();
    // The run loop: messages, one pass, report; until the sinks are done or
    // a stop arrives.
    void Process() override;
    // One pass of the run, for a host that takes the sink's output itself
    // (no messages, no reports); after Reset(). False once the run is over.
    bool RunOnePass() { return RunGoesOn(RunPass()); }
    // Why the run failed, once it is over: a short write of the sink, an
    // input that could not be read to its end, or a resampler the library
    // refused; Success otherwise. A write failure names the file and the
    // system's reason.
    Status Outcome() const;
    // Closes the output; the run's outcome, its close included.
    Status CloseOutput();

  private:
    // Applies the queued thread messages; false once TM_STOP was seen.
    bool HandleMessages();
    void Adjust(uint32_t message, int32_t value);
    void Report(int64_t& lastPosition, int32_t& lastPercent);
};

// Thread entry of a job's worker: runs the job, sends WM_JOB_DONE (with the
// run's failure code, if any), frees the record and the graph. Returns 0.
uint32_t ConverterThread(std::unique_ptr<JobStartInfo> job);
