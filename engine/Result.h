#pragma once
#include <string>

// Process-wide last result: one of 30 fixed texts, replaced by SetResult and
// copied by readers. Written only on host threads.
constexpr int kResultCodeCount = 30;

void SetResult(int code);
std::string GetLastResultText();
const char* ResultMessage(int code);
