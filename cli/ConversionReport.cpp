#include "cli/ConversionReport.h"

#include "cli/FileProblem.h"
#include "cli/StopSignals.h"

ConversionReport ReportConversion(const ConvertArgs& request, const JobOutcome& outcome,
                                  const std::string& inputName, const std::string& outputName) {
    ConversionReport report;
    // A stopped job is complete as far as it went: not a failure.
    if (outcome.stopped)
        report.exitStatus = ExitStatusForSignal(outcome.stopSignal);
    if (outcome.started ? outcome.result == ResultCode::Success : outcome.stopped)
        return report;
    report.text = outcome.resultText;
    if (!outcome.started && outcome.result == ResultCode::CannotAccessInput)
        report.why = inputName + ": " + InputProblem(inputName);
    else if (!outcome.started && outcome.result == ResultCode::CannotAccessOutput)
        report.why = outputName + ": " + OutputProblem(outputName);
    if (report.why.ends_with(": "))
        report.why.clear();
    report.hint = RefusalHint(request, outcome.result);
    if (!outcome.stopped)
        report.exitStatus = kExitFailure;
    return report;
}
