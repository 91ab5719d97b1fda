#pragma once
#include <cstdint>

// One enumeration for blocks, systems and buffers; 0 means "never reset".
enum SState : int32_t {
    Running = 1,
    Finished = 2,
    Aborted = 3,
    Streaming = 4,
    EndOfStream = 5,
    ResetPending = 6,
    ResetDone = 7,
};
