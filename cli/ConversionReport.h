#pragma once
#include <string>

#include "cli/ConvertArgs.h"
#include "cli/RunJob.h"

// The exit status of a command that failed at what it was asked to do.
inline constexpr int kExitFailure = 1;

// What the user is told of one conversion's end, and the exit status: one
// account for a single conversion and for each of a batch's.
struct ConversionReport {
    int exitStatus = 0;
    std::string text; // the control's text of the failure; empty when none
    // Which file and the system's reason, when the failure is about one.
    std::string why;
    // Settings that would work, or the limit the output reached.
    std::string hint;
};

// The report of `outcome`, the job `request` ran from `inputName` into
// `outputName` (the names the user gave, where a spooled file stood in).
ConversionReport ReportConversion(const ConvertArgs& request, const JobOutcome& outcome,
                                  const std::string& inputName, const std::string& outputName);
