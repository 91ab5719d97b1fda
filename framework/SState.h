#pragma once
#include <cstdint>

// One enumeration for blocks, systems and buffers; 0 means "never reset".
// Their classes bring the names into their own scope (`using enum`); code
// outside them says SState::Finished.
enum class SState : int32_t {
    Running = 1,
    Finished = 2,
    Aborted = 3,
    Streaming = 4,
    EndOfStream = 5,
    ResetPending = 6,
    ResetDone = 7,
};
