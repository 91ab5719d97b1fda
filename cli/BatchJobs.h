#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli/ConvertArgs.h"
#include "cli/JobWatch.h"
#include "cli/ReplacedOutput.h"

// `drelvox convert IN... --to F --out-dir DIR [-j N]`: converts every input
// into DIR, N at a time. Each conversion has a control object of its own,
// and so a worker thread of its own; all the controls live on this thread,
// which pumps their events, so each job's result is read right where its
// control reports it (the last result is one for the whole process).
class BatchJobs {
  public:
    explicit BatchJobs(const ConvertArgs& request);
    // Runs the batch; the exit status: 0, 1 when any input failed, or the
    // stop signal's status.
    int Run();

  private:
    struct Slot {
        size_t input = 0;
        long percent = 0;
        std::chrono::steady_clock::time_point began;
        long long mediaMs = 0;
        ConvertArgs request; // the one conversion, its settings completed
        std::unique_ptr<CVarnelle> control;
        std::unique_ptr<JobWatch> watch;          // null: the slot is free
        std::unique_ptr<ReplacedOutput> replaced; // null: written in place
    };
    struct Failure {
        std::string input;
        std::string text;
        std::string why;  // which file and the system's reason, when known
        std::string hint; // settings that would work, or the limit reached
    };

    // Refuses, before anything starts, an input given before, an input
    // whose output another input already has or would be another input,
    // with --no-clobber one whose output exists (a link to nowhere too),
    // and one that is no regular file.
    void RefuseClashingOutputs();
    void Start(Slot& slot, size_t input);
    void Collect(Slot& slot);
    int Report() const;

    ConvertArgs request;
    std::vector<std::string> outputs; // per input
    std::vector<bool> refused;        // per input: failed before its start
    std::vector<Failure> failures;
    std::vector<std::string> notes; // said after the progress lines are gone
    size_t converted = 0;
    size_t interrupted = 0; // stopped by a signal
    size_t started = 0;
};

// DIR/NAME.EXT: the input's name without its extension, and EXT.
std::string BatchOutputName(const std::string& outDir, const std::string& input,
                            const std::string& extension);

// Runs `drelvox convert` in batch form; the exit status.
int RunBatch(const ConvertArgs& request);
