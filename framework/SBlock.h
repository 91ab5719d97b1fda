#pragma once
#include "framework/ChannelPair.h"
#include "framework/SSystemBase.h"

// A processing block. A block that does not override Reset() never reaches
// ResetDone, which makes the system's reset fail.
class SBlock : public SSystemBase {
  public:
    ChannelPair in;  // empty for a block that only produces
    ChannelPair out; // empty for a sink

    void Process() override {}
    void Finish() override {}
    void Reset() override {}
};
