#pragma once
#include <string>

#include "engine/ResultCode.h"

// Process-wide last result: one of the fixed texts, replaced by SetResult
// and copied by readers. Only the control sets it, on host threads; codecs
// and the job layer return their outcome as a Status instead.
void SetResult(ResultCode code);
std::string GetLastResultText();
ResultCode GetLastResult();
// The code's text; "Unknown result code." for a value outside the table.
const char* ResultMessage(int code);
inline const char* ResultMessage(ResultCode code) { return ResultMessage(static_cast<int>(code)); }
