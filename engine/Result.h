#pragma once
#include <string>

#include "engine/ResultCode.h"

// Process-wide last result: one of 30 fixed texts, replaced by SetResult and
// copied by readers. Written only on host threads.
constexpr int kResultCodeCount = 30;

void SetResult(ResultCode code);
std::string GetLastResultText();
ResultCode GetLastResult();
// The last code SetResult set on the calling thread. A control's start runs
// its codecs' Open on its own thread, so this is that start's outcome even
// when controls on other threads report at the same time.
ResultCode GetThreadLastResult();
// The code's text; "Unknown result code." for a value outside the table.
const char* ResultMessage(int code);
inline const char* ResultMessage(ResultCode code) { return ResultMessage(static_cast<int>(code)); }

// While one exists on a thread, SetResult on that thread changes nothing: a
// worker that opens its input again must leave the host's last result alone.
class ResultsMuted {
  public:
    ResultsMuted();
    ~ResultsMuted();
    ResultsMuted(const ResultsMuted&) = delete;
    ResultsMuted& operator=(const ResultsMuted&) = delete;

  private:
    bool wasMuted;
};
