/*
 * Reads a file's sound into the caller's buffers by running a conversion chain that ends in a
 * memory sink instead of an encoder. Open lets JobPlan decide the chain, works out an exact or
 * estimated frame count, moves the decoder and sink into a JobStartInfo, and builds the CConverter
 * on it. The sink pointer stays usable because the chain owns the sink. Read drains what the sink
 * holds and runs further passes only while the sink is short of the requested frames. Close
 * finishes a chain that is still running and releases everything.
 */
#include "job/MemoryReader.h"

#include <algorithm>
#include <exception>

#include "job/CConverter.h"
#include "job/FormatTable.h"
#include "job/JobPlan.h"
#include "playback/CPlayFilter.h"

MemoryReader::MemoryReader() = default;

MemoryReader::~MemoryReader() { Close(); }

// Finish is called only while running, because Read already finishes a chain that stopped by
// itself. The chain is released before the job because the converter was built with a pointer into
// the job.
void MemoryReader::Close() {
    if (running)
        chain->Finish();
    running = false;
    sink = nullptr;
    frames.reset();
    framesHint = 0;
    chain.reset();
    job.reset();
}

Status MemoryReader::Open(const std::string& fileName, const MemoryRequest& request) {
    JobPlan plan(fileName, request.reading, {});
    if (!plan.InputStatus().Ok())
        return plan.InputStatus();
    auto made = std::make_unique<CMemorySink>();
    CMemorySink* opened = made.get();
    SinkRequest sinkRequest{
        std::move(made),
        [opened, request](const SinkInput& input) {
            return opened->Open(request.rate ? request.rate : input.format.nSamplesPerSec,
                                request.channels ? request.channels : input.format.nChannels,
                                request.type);
        },
        request.rate, request.channels ? std::optional<uint16_t>(request.channels) : std::nullopt};
    if (Status decided = plan.DecideChain(sinkRequest, false, request.beginMs, request.endMs);
        !decided.Ok())
        return decided;
    // Begin 0 and end 0 means no selection. Begin 500 and end 200 counts as a selection, because
    // begin is above 0.
    const bool selected = request.beginMs > 0 || request.endMs > std::max(0, request.beginMs);
    // The decoder's exact count is used only when there is no selection and the sink keeps the
    // decoder's rate, so nothing resamples.
    if (!selected && opened->Format().nSamplesPerSec == plan.Decoder()->Format().nSamplesPerSec)
        frames = plan.Decoder()->ExactFrames();
    const int32_t selectedMs =
        CPlayFilter::SelectedMs(request.beginMs, request.endMs, plan.Decoder()->GetDuration());
    // The multiplication is done in 64 bits before dividing. For example, 2500 ms at 44100 Hz
    // gives 110250 frames.
    framesHint =
        frames.value_or(static_cast<uint64_t>(selectedMs) * opened->Format().nSamplesPerSec / 1000);
    job = std::make_unique<JobStartInfo>();
    job->decoder = plan.TakeDecoder();
    job->sink = std::move(sinkRequest.sink);
    // For example, 0 becomes 10 and 800 becomes 500.
    job->volumePercent = std::clamp(request.volumePercent, 10, 500);
    job->selectionBegin = request.beginMs;
    job->selectionEnd = request.endMs;
    job->reading = request.reading;
    job->leaveOutUnchangingFilters = true;
    chain = std::make_unique<CConverter>(job.get());
    // If building fails, sink stays null and running stays false, so Read gives 0 and Outcome
    // reports Success. The job is kept until Close.
    try {
        chain->BuildChain();
        chain->Reset();
    } catch (const std::exception&) {
        chain.reset();
        return ResultCode::ConversionNotPossible;
    }
    sink = opened;
    running = true;
    return {};
}

uint32_t MemoryReader::Rate() const { return sink ? sink->Format().nSamplesPerSec : 0; }
uint16_t MemoryReader::Channels() const { return sink ? sink->Format().nChannels : 0; }
SampleType MemoryReader::Type() const { return sink ? sink->Type() : SampleType::Float32; }
size_t MemoryReader::FrameBytes() const { return sink ? sink->FrameBytes() : 0; }

// Hands the sink the caller's buffer, runs passes until it holds `frames` frames or the chain
// ends, then detaches the buffer with a null fill so that no later pass writes into it.
size_t MemoryReader::Read(void* into, size_t frames) {
    if (!sink)
        return 0;
    sink->FillInto(into, frames);
    while (running && sink->Filled() < frames) {
        // When a pass reports the end, Finish runs once and the loop stops. Later reads only drain
        // what the sink still holds.
        running = chain->RunOnePass();
        if (!running)
            chain->Finish();
    }
    const size_t given = sink->Filled();
    sink->FillInto(nullptr, 0);
    return given;
}

ResultCode MemoryReader::Outcome() const {
    return chain ? chain->Outcome().code : ResultCode::Success;
}
