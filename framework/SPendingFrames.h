#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/ChannelPair.h"

// Planar float frames a block has made but its outputs could not take yet:
// codecs that decode or encode in fixed-size frames (1152, 1024, 160, ...)
// and the resampler's library output. Appended at the back, drained from
// the front into the block's outputs.
class SPendingFrames {
  public:
    explicit SPendingFrames(bool stereo = false) : stereo(stereo) {}

    void SetStereo(bool twoChannels) { stereo = twoChannels; }
    int64_t Size() const { return static_cast<int64_t>(left.size() - head); }
    bool Empty() const { return head == left.size(); }

    // Room for n more frames at the back: fill(left, right, n) stores them
    // (right is null for mono).
    template <class Fill> void Append(int32_t n, Fill&& fill) {
        Compact();
        const size_t at = left.size();
        left.resize(at + static_cast<size_t>(n));
        if (stereo)
            right.resize(at + static_cast<size_t>(n));
        fill(left.data() + at, stereo ? right.data() + at : nullptr, n);
    }

    // Writes as many frames as the outputs take now; returns how many.
    int32_t Drain(const ChannelPair& out);
    void Clear();

  private:
    // Drops the drained front once it outweighs what is still waiting, so
    // the vectors stay near one frame's size without a move per drain.
    void Compact();

    bool stereo;
    std::vector<float> left;
    std::vector<float> right;
    size_t head = 0; // first frame not drained yet
};
