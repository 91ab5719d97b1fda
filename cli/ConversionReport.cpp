#include "cli/ConversionReport.h"

#include <utility>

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
    // The status names the file the control opened: a spool stands in for
    // the standard streams, and the user gave "-".
    report.why = outcome.detail;
    for (const auto& [opened, given] : {std::pair{request.input, inputName},
                                        std::pair{request.output, outputName}})
        if (opened != given && report.why.starts_with(opened + ": "))
            report.why = given + report.why.substr(opened.size());
    report.hint = RefusalHint(request, outcome.result);
    if (!outcome.stopped)
        report.exitStatus = kExitFailure;
    return report;
}
