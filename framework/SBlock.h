#pragma once
#include "framework/SSystemBase.h"

// A processing block. A block that does not override Reset() never reaches
// ResetDone, which makes the system's reset fail.
class SBlock : public SSystemBase {
  public:
    void Process() override {}
    void Finish() override {}
    void Reset() override {}
};
