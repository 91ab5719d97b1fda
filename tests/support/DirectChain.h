#pragma once
#include <memory>

#include "engine/CDecoder.h"
#include "engine/CEncoder.h"
#include "framework/SSystem.h"

// Runs decoder -> sink with nothing in between (same channel count and rate
// on both sides) on the calling thread. Used where no resampling, selection
// or volume is wanted: codec tests, the fuzzing harnesses and benchmarks,
// which build this file with them (the library has no use for it).
bool RunDirectChain(std::unique_ptr<CDecoder> decoder, std::unique_ptr<CEncoder> sink);

// Fills `graph` with decoder -> sink joined by one buffer per channel.
void BuildDirectChain(SSystem& graph, std::unique_ptr<CDecoder> decoder,
                      std::unique_ptr<CEncoder> sink);
