/*
 * Converts many inputs into one folder. The constructor names each input's output; Run creates the
 * folder, refuses clashing inputs before anything starts, then loops on this thread. Each pass
 * fills free slots through Start, draws the progress lines, pumps messages for 50 ms, and calls
 * Collect on slots whose job has stopped. The loop ends when no slot is busy. Start points each
 * conversion at a ReplacedOutput path where one is made, and Collect commits it unless the job
 * failed. The counters and the failures list feed Report, which prints the summary and chooses the
 * exit status.
 */
#include "cli/BatchJobs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "cli/BatchDisplay.h"
#include "cli/ConversionReport.h"
#include "cli/FileProblem.h"
#include "platform/Console.h"
#include "platform/FileAccess.h"
#include "platform/Messaging.h"

namespace {

// Used for the slot count when -j is not positive.
size_t CoreCount() { return platform::UsableProcessors(); }

using FileId = platform::FileIdentity;

// On false, id is left untouched, for example for a name that does not exist. Callers then skip
// the identity checks for that path.
bool IdOf(const std::string& path, FileId& id) {
    const auto identity = platform::IdentifyFile(path);
    if (identity)
        id = *identity;
    return identity.has_value();
}

} // namespace

// stem() drops only the last extension: input "a/b.tar.gz" with ".wav" gives DIR/b.tar.wav.
// Same-named inputs from different folders therefore share an output, which RefuseClashingOutputs
// catches.
std::string BatchOutputName(const std::string& outDir, const std::string& input,
                            const std::string& extension) {
    const std::string stem = std::filesystem::path(input).stem().string();
    return (std::filesystem::path(outDir) / (stem + extension)).string();
}

// outputs and refused run parallel to inputs by index; refused starts all false.
BatchJobs::BatchJobs(const ConvertArgs& request)
    : request(request), refused(request.inputs.size(), false) {
    for (const std::string& input : request.inputs)
        outputs.push_back(BatchOutputName(request.outDir, input, request.extension));
}

void BatchJobs::RefuseClashingOutputs() {
    // emplace keeps the first index for each identity. If "x.wav" and "./x.wav" name the same
    // file, input 1 is refused and the message names input 0.
    std::map<FileId, size_t> inputIds;
    std::vector<std::string> repeats(request.inputs.size());
    for (size_t i = 0; i < request.inputs.size(); ++i)
        if (FileId id; IdOf(request.inputs[i], id))
            if (const auto [first, isNew] = inputIds.emplace(id, i); !isNew)
                repeats[i] = "It was given before, as " + request.inputs[first->second] + ".";
    std::map<std::string, size_t> firstWithOutput;
    // The checks run in order and the first reason found wins: repeated input, output is another
    // input, shared output, existing output with --no-clobber, input that is not a regular file.
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::string text = repeats[i];
        // Converting into another input would destroy it before (or while)
        // it is read; converting onto itself the control refuses anyway.
        FileId id;
        if (text.empty() && IdOf(outputs[i], id))
            if (const auto other = inputIds.find(id); other != inputIds.end() && other->second != i)
                text = "Its output " + outputs[i] + " is the input " +
                       request.inputs[other->second] + ".";
        // This emplace runs even for an input already refused, so the refused input still claims
        // its output name and a later input with that output is refused too.
        const auto [first, isNew] = firstWithOutput.emplace(outputs[i], i);
        if (text.empty() && !isNew)
            text = "Its output " + outputs[i] + " is the output of " +
                   request.inputs[first->second] + " too.";
        if (text.empty() && request.noClobber && platform::NameExists(outputs[i]))
            text = "Its output " + outputs[i] + " exists (--no-clobber).";
        // Opening a FIFO by name would hold the whole batch.
        std::string why;
        if (const std::string problem = NonRegularInput(request.inputs[i]);
            text.empty() && !problem.empty()) {
            text = CVarnelle::ResultText(ResultCode::CannotAccessInput);
            why = request.inputs[i] + ": " + problem;
        }
        // A refused input becomes a failure now; Run's loop skips it without using a slot.
        if (!text.empty()) {
            refused[i] = true;
            failures.push_back({request.inputs[i], text, why, {}});
        }
    }
}

// The whole request is copied into the slot, then narrowed to this one input and output.
void BatchJobs::Start(Slot& slot, size_t input) {
    slot.input = input;
    slot.percent = 0;
    slot.control = std::make_unique<CVarnelle>();
    slot.request = request;
    ConvertArgs& one = slot.request;
    one.input = request.inputs[input];
    one.output = outputs[input];
    // Converting onto the input stays in place, where the control refuses it.
    if (!platform::SameExistingFile(one.input, one.output)) {
        slot.replaced = std::make_unique<ReplacedOutput>(one.output, request.noClobber);
        // An empty path means the replacement could not be set up. The job still counts as
        // started, so Report's not-started count stays right, and the null watch lets Run refill
        // the slot.
        if (slot.replaced->Path().empty()) {
            failures.push_back({one.input,
                                CVarnelle::ResultText(ResultCode::CannotAccessOutput),
                                one.output + ": " + slot.replaced->Problem(),
                                {}});
            slot.replaced.reset();
            slot.control.reset();
            ++started;
            return;
        }
        // The conversion writes to the replacement path, while outputs[input] keeps the final name
        // used in messages.
        one.output = slot.replaced->Path();
    }
    // Nothing that appears meanwhile, a link included, is written through.
    if (request.noClobber && (!slot.replaced || slot.replaced->InPlace()))
        platform::SetOutputsMustBeNew(true);
    SetUpConversion(*slot.control, one);
    LONG duration = 0;
    slot.control->get_Duration(&duration);
    slot.mediaMs = ConvertedMs(one, duration);
    slot.began = std::chrono::steady_clock::now();
    // The callback holds a reference to the slot. Run never resizes its slots vector after
    // creating it, so that reference stays valid for the job's life.
    slot.watch = std::make_unique<JobWatch>(*slot.control, [&slot](DISPID event, LONG argument) {
        if (event == DISPID_OnConvertProgress)
            slot.percent = argument;
    });
    // Counted before the launch, so a launch that fails still counts as started.
    ++started;
    CVarnelle& control = *slot.control;
    // A failed launch is collected at once, and its outcome's unstarted state records the failure.
    // A tag note is kept until the progress lines are gone.
    if (!slot.watch->Start([&] { return control.Convert(one.format->id, one.settings); }))
        Collect(slot);
    else if (!control.TagNote().empty())
        notes.push_back(one.input + ": " + control.TagNote());
}

void BatchJobs::Collect(Slot& slot) {
    const JobOutcome& outcome = slot.watch->Outcome();
    const std::string& output = outputs[slot.input];
    // Only a job that ran to its end raises the end event; a stopped one
    // leaves an output that is complete but holds only what it converted,
    // and takes the old file's place too. A failed one leaves the old file.
    const bool failed =
        !outcome.started || (outcome.ended && outcome.result != ResultCode::Success);
    if (failed) {
        const ConversionReport report =
            ReportConversion(slot.request, outcome, slot.request.input, output);
        failures.push_back({slot.request.input, report.text, report.why, report.hint});
    } else if (slot.replaced && !slot.replaced->Commit()) {
        failures.push_back({slot.request.input,
                            CVarnelle::ResultText(ResultCode::WriteError),
                            output + ": " + slot.replaced->Problem(),
                            {}});
    } else if (outcome.ended)
        ++converted;
    else
        ++interrupted;
    // A null watch marks the slot free for Run. The watch is dropped before the control it was
    // built on.
    slot.watch.reset();
    slot.control.reset();
    slot.replaced.reset();
}

int BatchJobs::Run() {
    std::error_code error;
    std::filesystem::create_directories(request.outDir, error);
    // create_directories succeeds on an existing folder. An existing name that is not a folder
    // gives no error code, so the message says "not a folder".
    if (error || !std::filesystem::is_directory(request.outDir)) {
        std::fprintf(stderr, "drelvox: cannot make the output folder %s: %s\n",
                     request.outDir.c_str(), error ? error.message().c_str() : "not a folder");
        return kExitFailure;
    }
    RefuseClashingOutputs();
    CatchStopSignals();
    const size_t jobs = request.jobs > 0 ? static_cast<size_t>(request.jobs) : CoreCount();
    // Slots are capped at the number of inputs: 3 inputs with -j 8 give 3 slots, and no inputs
    // give none, so the loop ends at once.
    std::vector<Slot> slots(std::min(jobs, request.inputs.size()));
    BatchDisplay display(stderr, !request.quiet && platform::IsTerminal(stderr));
    size_t next = 0;
    for (;;) {
        for (Slot& slot : slots) {
            // A refused input or an unstarted job leaves the slot free, so the while goes on to
            // the next input. After a stop signal nothing new starts.
            while (!slot.watch && !StopSignalReceived() && next < request.inputs.size()) {
                const size_t input = next++;
                if (!refused[input])
                    Start(slot, input);
            }
        }
        std::vector<BatchDisplay::Line> lines;
        for (const Slot& slot : slots)
            if (slot.watch)
                lines.push_back({request.inputs[slot.input], slot.percent,
                                 std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - slot.began)
                                     .count(),
                                 slot.mediaMs});
        if (lines.empty())
            break;
        display.Show(lines);
        // Control events, including progress that updates slot.percent, are delivered during this
        // wait.
        platform::WaitAndDispatch(50);
        for (Slot& slot : slots)
            if (slot.watch && !slot.watch->Running())
                Collect(slot);
    }
    display.Clear();
    return Report();
}

int BatchJobs::Report() const {
    const int stopSignal = StopSignalReceived();
    // For example, 10 inputs with 2 refused and 5 started when the signal came leave 3 not
    // started.
    const size_t notStarted = request.inputs.size() - started -
                              static_cast<size_t>(std::count(refused.begin(), refused.end(), true));
    if (!request.quiet) {
        std::fprintf(stderr, "drelvox: converted %zu of %zu into %s", converted,
                     request.inputs.size(), request.outDir.c_str());
        if (stopSignal)
            std::fprintf(stderr, "; stopped: %zu cut short (complete up to there), %zu not started",
                         interrupted, notStarted);
        std::fputc('\n', stderr);
    }
    for (const std::string& note : notes)
        std::fprintf(stderr, "drelvox: %s\n", note.c_str());
    for (const Failure& failure : failures) {
        std::fprintf(stderr, "drelvox: failed: %s: %s\n", failure.input.c_str(),
                     failure.text.c_str());
        if (!failure.why.empty())
            std::fprintf(stderr, "drelvox: %s\n", failure.why.c_str());
        if (!failure.hint.empty())
            std::fprintf(stderr, "%s\n", failure.hint.c_str());
    }
    // A stop signal's status takes precedence over any failures.
    if (stopSignal)
        return ExitStatusForSignal(stopSignal);
    return failures.empty() ? 0 : kExitFailure;
}

int RunBatch(const ConvertArgs& request) { return BatchJobs(request).Run(); }
