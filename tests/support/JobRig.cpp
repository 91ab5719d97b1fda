/*
 * Runs one conversion job the way the control does. MakeJob pairs a ScriptedDecoder with a
 * RecordingEncoder, or with a sink the caller supplies, in a JobStartInfo. RunJob hands it to
 * ConverterThread on a new thread while the test thread pumps a message window. Both blocks write
 * into a Recording the test owns, so steps, samples and the order of finishes and destructions
 * stay readable after the worker deletes them.
 */
#include "support/JobRig.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/BlockSteps.h"
#include "job/JobMessages.h"
#include "platform/CMessageWindow.h"
#include "platform/CThread.h"
#include "platform/Messaging.h"
#include "playback/CPlayer.h"
#include "support/MockBlocks.h"

namespace jobrig {

ScriptedDecoder::ScriptedDecoder(Channels input, uint32_t rate, int32_t statedMs, Recording* into)
    : CDecoder("scripted.wav"), samples(std::move(input)), durationMs(statedMs), recording(into) {
    format = PcmFormat(rate, static_cast<uint16_t>(samples.size()), 16);
    MarkOpened(); // scripted: nothing to open
}

ScriptedDecoder::~ScriptedDecoder() { recording->log.push_back("decoder destroyed"); }

void ScriptedDecoder::Step() {
    // The hook sees the number of steps taken before this one, starting at 0.
    if (onStep)
        onStep(recording->decoderSteps);
    ++recording->decoderSteps;
    mocks::ProduceScripted(*this, samples, written, chunk);
}

void ScriptedDecoder::Finish() { recording->log.push_back("decoder finished"); }

int ScriptedDecoder::GetDuration() {
    if (onDuration)
        onDuration();
    return durationMs;
}

RecordingEncoder::RecordingEncoder(uint32_t rate, int channels, Recording* into)
    : CEncoder("recorded.wav"), recording(into) {
    format = PcmFormat(rate, static_cast<uint16_t>(channels), 16);
    // One received vector per output channel, replacing whatever an earlier job left.
    recording->received.assign(static_cast<size_t>(channels), {});
    Succeed(); // records in memory: nothing to open
}

RecordingEncoder::~RecordingEncoder() { recording->log.push_back("sink destroyed"); }

void RecordingEncoder::Reset() {
    // With refuseReset set, CEncoder::Reset is never run for this encoder.
    if (!refuseReset)
        CEncoder::Reset();
}

void RecordingEncoder::Step() {
    ++recording->sinkSteps;
    const int32_t n = steps::FramesToTake(*this);
    if (n < 1)
        return;
    SBuffer* inputs[] = {in.left, in.right};
    for (size_t c = 0; c < recording->received.size(); ++c) {
        auto& into = recording->received[c];
        into.resize(into.size() + static_cast<size_t>(n));
        steps::ReadSamples(inputs[c], this, into.data() + into.size() - n, n);
    }
}

void RecordingEncoder::Finish() { recording->log.push_back("sink finished"); }

Channels Ramp(int channels, size_t frames) {
    Channels ramp(static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        // x = i/frames, so 4 frames give 0, 0.25, 0.5 and 0.75, and the right channel gets their
        // negatives.
        const float x = static_cast<float>(i) / static_cast<float>(frames);
        ramp[0].push_back(x);
        if (channels == 2)
            ramp[1].push_back(-x);
    }
    return ramp;
}

Job MakeJob(Recording& recording, Channels input, uint32_t inRate, int32_t statedMs,
            uint32_t outRate, int outChannels, std::unique_ptr<CEncoder> sink) {
    Job job;
    auto decoder =
        std::make_unique<ScriptedDecoder>(std::move(input), inRate, statedMs, &recording);
    job.decoder = decoder.get();
    job.info->decoder = std::move(decoder);
    if (!sink) {
        auto recorder = std::make_unique<RecordingEncoder>(outRate, outChannels, &recording);
        job.sink = recorder.get();
        sink = std::move(recorder);
    }
    // A CPlayer sink makes the job a playback job; any other sink leaves the kind at its default.
    if (dynamic_cast<CPlayer*>(sink.get()))
        job.info->kind = JobKind::Playback;
    job.info->sink = std::move(sink);
    return job;
}

Outcome RunJob(std::unique_ptr<JobStartInfo> job, Recording& recording, const Responder& respond) {
    Outcome outcome;
    bool finished = false;
    platform::ThreadId workerId = 0;
    platform::CMessageWindow window([&](uint32_t message, platform::WPARAM wParam,
                                        platform::LPARAM lParam) -> platform::LRESULT {
        // wParam 1 marks progress; any other value marks a position.
        if (message == WM_JOB_EVENT)
            (wParam == 1 ? outcome.progress : outcome.positions).push_back(lParam);
        if (message == WM_JOB_DONE) {
            outcome.done.push_back(lParam);
            outcome.doneFlags.push_back(wParam);
            // Copying the log here lets a test tell which finishes and destructions came before
            // the done message.
            outcome.logAtDone = recording.log;
            finished = true;
        }
        return respond ? respond(message, lParam, workerId) : 0;
    });
    job->messageWindow = window.Handle();
    // The started event is taken before the job is moved into the thread lambda, because job is
    // empty afterwards.
    const auto started = job->started;
    platform::CThread worker([job = std::move(job)]() mutable { ConverterThread(std::move(job)); });
    workerId = worker.Id();
    EXPECT_TRUE(started->Wait(10000)) << "the worker never signalled its queue";
    EXPECT_TRUE(platform::PumpUntil([&] { return finished; }, 60000)) << "no WM_JOB_DONE";
    // This runs before Join even when the waits above time out, since EXPECT does not return, so a
    // worker still blocked in a send cannot keep Join waiting.
    platform::DestroyWindow(window.Handle()); // a stuck worker's sends now return
    worker.Join();
    return outcome;
}

} // namespace jobrig
