#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/ChannelPair.h"
#include "framework/SBuffer.h"

class SBlock;

// Planar float frames a block has made but its outputs could not take yet:
// codecs that decode or encode in fixed-size frames (1152, 1024, 160, ...)
// and the resampler's library output. Appended at the back, drained from
// the front into the block's outputs.
class SPendingFrames {
  public:
    explicit SPendingFrames(bool stereo = false) : channels(stereo ? 2 : 1) {}

    void SetStereo(bool twoChannels) { channels = twoChannels ? 2 : 1; }
    void SetChannels(int count) { channels = count; }
    int64_t Size() const { return static_cast<int64_t>(planes[0].size() - head); }
    bool Empty() const { return head == planes[0].size(); }

    // Room for n more frames at the back: fill(left, right, n) stores them
    // (right is null for mono). For one or two channels.
    template <class Fill> void Append(int32_t n, Fill&& fill) {
        const size_t at = Grow(n);
        fill(planes[0].data() + at, channels > 1 ? planes[1].data() + at : nullptr, n);
    }

    // The same for a fill told where its frames start: fill(first, left,
    // right, count) stores frames first .. first + count - 1. Where nothing
    // is pending and the outputs take all n now, the frames go straight
    // into them (in up to two runs, where a ring wraps).
    template <class Fill> void AppendOrGive(const ChannelPair& out, int32_t n, Fill&& fill) {
        if (Empty() && OutputsTakeInStep(out, n)) {
            SBuffer* left = out.left;
            SBuffer* right = out.right;
            const int32_t start = left->Write(n);
            if (right)
                right->Write(n);
            const int32_t run = std::min(n, left->capacity - start);
            fill(0, left->data.get() + start, right ? right->data.get() + start : nullptr, run);
            if (run < n)
                fill(run, left->data.get(), right ? right->data.get() : nullptr, n - run);
            return;
        }
        Append(n, [&](float* l, float* r, int32_t count) { fill(0, l, r, count); });
    }

    // Room for n more frames of every channel: fill(planes, n) stores
    // channel c's at planes[c].
    template <class Fill> void AppendPlanar(int32_t n, Fill&& fill) {
        const size_t at = Grow(n);
        float* starts[kMaxChannels]{};
        for (int c = 0; c < channels; ++c)
            starts[c] = planes[static_cast<size_t>(c)].data() + at;
        fill(starts, n);
    }

    // Writes as many frames as the outputs take now; returns how many.
    int32_t Drain(const ChannelPair& out);
    // Where a producer has nothing more to make: what is left goes to its
    // outputs, which end once it is all taken.
    void DrainOrFinish(SBlock& producer);
    // Where a producer's step begins: true when the step is spent, the
    // outputs wanting nothing now or taking frames made earlier.
    bool StepSpent(const ChannelPair& out);
    void Clear();

  private:
    size_t Grow(int32_t n);
    // The outputs, one per channel here, take n frames now at the same
    // place in rings of one size.
    bool OutputsTakeInStep(const ChannelPair& out, int32_t n) const;
    // Drops the drained front once it outweighs what is still waiting, so
    // the vectors stay near one frame's size without a move per drain.
    void Compact();

    // Grown without zeroing: every frame added is written by its fill.
    struct UninitializedFloats : std::allocator<float> {
        template <class U> struct rebind { using other = UninitializedFloats; };
        void construct(float*) noexcept {}
        void construct(float* at, float value) noexcept { *at = value; }
    };

    int channels;
    std::array<std::vector<float, UninitializedFloats>, kMaxChannels> planes;
    size_t head = 0; // first frame not drained yet
};
