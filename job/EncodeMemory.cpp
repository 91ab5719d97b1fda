/*
 * Runs a whole conversion on the caller's thread, with a host's sound in place of an input file.
 * The request is checked against its format row, and a JobPlan wraps a CMemorySource. Settings are
 * completed from the sound's format, then the sink and the optional tags are made and the plan
 * decides the chain. A CConverter built on a local JobStartInfo is driven by RunOnePass until the
 * run ends or stop() says so, and the output is then finished and closed.
 */
#include "job/EncodeMemory.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "job/CConverter.h"
#include "job/FormatTable.h"
#include "job/JobPlan.h"
#include "job/OutputTags.h"
#include "playback/CPlayFilter.h"

Status EncodeMemory(const MemorySound& sound, EncodeRequest& request,
                    const std::function<void(int32_t)>& progress,
                    const std::function<bool()>& stop) {
    if (!request.format || !request.format->makeEncoder)
        return ResultCode::NoEncoder;
    const FormatRow& row = *request.format;
    const bool extended = request.reading == ReadingMode::Extended;
    // Rows marked extendedOnly are refused in strict reading.
    if (!extended && row.extendedOnly)
        return ResultCode::NoEncoder;
    JobPlan plan(std::make_unique<CMemorySource>(sound), request.reading);
    if (!plan.InputStatus().Ok())
        return plan.InputStatus();

    // As the control's Convert sets up its encoder.
    EncoderSettings& settings = request.settings;
    CompleteSettings(row, settings, plan.Decoder()->Format(), request.bitrateGiven);
    settings.bExtended = extended;
    // A float output is kept only in extended reading.
    settings.bFloat = settings.bFloat && extended;
    SinkRequest sink = row.makeEncoder(request.output.c_str(), settings);
    std::unique_ptr<OutputTags> tags;
    if (extended) {
        TagChoices choices = request.tags;
        // Carrying is switched off: the sound has no tags of its own.
        choices.carry = false;
        std::string note;
        tags = ChooseOutputTags({}, -1, row.id, choices, note);
        if (tags && tags->header)
            sink.sink->SetHeaderTags(*tags->header);
    }
    if (Status decided = plan.DecideChain(sink, false, request.beginMs, request.endMs);
        !decided.Ok())
        return decided;

    JobStartInfo job;
    job.decoder = plan.TakeDecoder();
    job.sink = std::move(sink.sink);
    // The same range as a conversion's: 0 becomes 10 and 900 becomes 500.
    job.volumePercent = std::clamp(request.volumePercent, 10, 500);
    job.selectionBegin = request.beginMs;
    job.selectionEnd = request.endMs;
    job.reading = request.reading;
    job.tags = std::move(tags);
    CConverter chain(&job);
    try {
        chain.BuildChain();
        chain.Reset();
    } catch (const std::exception&) {
        // A graph that never ran holds no sound to tag.
        job.tags.reset();
        chain.CloseOutput();
        return ResultCode::ConversionNotPossible;
    }
    int32_t lastPercent = -1;
    // stop is asked before each pass; RunOnePass turns false once the run is over.
    while (!(stop && stop()) && chain.RunOnePass()) {
        // The play filter's progress is read after each pass, and the callback is called only when
        // the whole percentage changes.
        const int32_t percent = chain.playFilter->GetProgress();
        if (progress && percent != lastPercent)
            progress(lastPercent = percent);
    }
    chain.Finish();
    const Status outcome = chain.CloseOutput();
    // A successful run that never reported 100 reports it once here.
    if (outcome.Ok() && progress && lastPercent != 100)
        progress(100);
    return outcome;
}
