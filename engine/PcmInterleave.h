#pragma once
// The consumer step every PCM-producing sink shares: take frames from the
// float inputs and turn them into integer samples by the encoders' rules.
#include <cstddef>
#include <cstdint>

#include "framework/SBlock.h"
#include "framework/SBuffer.h"

// Reads `frames` samples of one input into out[0 .. frames), by FloatToPcm16.
void ReadPcm16(SBuffer* in, const SBlock* reader, int32_t frames, int16_t* out);

// Reads `frames` from each input (right null for mono) and stores them
// interleaved, left first, as little-endian PCM of 8 (unsigned), 16, 24 or 32
// bits. Returns the bytes stored.
size_t ReadInterleavedPcm(SBuffer* left, SBuffer* right, const SBlock* reader, int32_t frames,
                          int bitsPerSample, uint8_t* out);

// The same for a side of any channel count (1 to 8), channels in the
// side's order.
size_t ReadInterleavedPcm(const ChannelPair& in, int channels, const SBlock* reader, int32_t frames,
                          int bitsPerSample, uint8_t* out);
