#pragma once
#include "framework/SObjectBase.h"
#include "framework/SState.h"

// Common base of systems and blocks.
class SSystemBase : public SObjectBase {
  public:
    using enum SState;
    SState state = SState{0};
    bool sink = false; // its completion ends the run

    virtual void Process() = 0;
    virtual void Finish() = 0;
    virtual void Reset() {}
};
