#pragma once
#include <cstdint>
#include <map>

#include "framework/SObjectBase.h"
#include "framework/SState.h"

class SBlock;

class SBufferBase : public SObjectBase {
  public:
    using enum SState;
    int32_t capacity = 0; // requested before a reset, real (power of two) after
    int32_t writePos = 0;
    SState state = SState{0};
    // Per reader: samples written but not yet read by it. Keyed by identity,
    // so ties between readers break by key order.
    std::map<const SBlock*, int32_t> readers;

    virtual int32_t Wrap(int32_t index) const = 0;
    virtual void Reset();
};
