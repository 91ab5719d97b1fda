#pragma once
// A reader for the SMAF files our stand-in writes, independent of the
// writer: walks the chunks and hands back the track's settings and wave.
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct Smaf {
    bool valid = false; // chunks found, sizes consistent
    uint8_t contentsClass = 0, contentsType = 0;
    uint8_t waveType = 0; // stereo << 7 | format << 4 | rate code
    uint8_t baseBit = 0;
    std::vector<uint8_t> wave;

    bool Stereo() const { return (waveType & 0x80) != 0; }
    int Format() const { return (waveType >> 4) & 7; }
    int Rate() const;                 // Hz, 0 for an unknown code
    std::vector<int16_t> Pcm() const; // big-endian 16-bit wave data
};

Smaf ReadSmaf(const std::string& bytes);

} // namespace fixtures
