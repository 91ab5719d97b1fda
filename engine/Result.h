#pragma once
#include <string>

// Process-wide last result: one of 30 fixed texts, replaced by SetResult and
// copied by readers. Written only on host threads.
constexpr int kResultCodeCount = 30;

void SetResult(int code);
std::string GetLastResultText();
const char* ResultMessage(int code);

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
