#pragma once
// The single-channel AMR-NB storage format (".amr"): a six-byte magic, then
// frames of one header byte followed by the speech bits of its frame type.
#include <array>
#include <cstdint>
#include <memory>

inline constexpr char kAmrMagic[6] = {'#', '!', 'A', 'M', 'R', '\n'};

// Every AMR-NB frame is 20 ms at 8000 Hz.
inline constexpr int32_t kAmrSampleRate = 8000;
inline constexpr int32_t kAmrFrameSamples = 160;
// The largest storage frame: the header byte and 31 bytes of 12.2 kbit/s.
inline constexpr int32_t kAmrMaxFrameBytes = 32;

// Speech bytes after the header byte, by frame type: the eight modes, the
// silence descriptor (8), then types without speech bits (15: no data).
inline constexpr std::array<uint8_t, 16> kAmrPayloadBytes = {12, 13, 15, 17, 19, 20, 26, 31,
                                                             5,  0,  0,  0,  0,  0,  0,  0};

inline constexpr int AmrFrameType(uint8_t header) { return (header >> 3) & 15; }

// An opencore-amrnb codec state that its library's exit call releases once.
template <void (*Exit)(void*)> struct AmrStateCloser {
    void operator()(void* state) const { Exit(state); }
};
template <void (*Exit)(void*)> using AmrState = std::unique_ptr<void, AmrStateCloser<Exit>>;
