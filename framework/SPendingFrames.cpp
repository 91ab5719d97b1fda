/*
 * Frames wait in one plane per channel behind a head index. A drain only moves head. Clear
 * reclaims the space once everything is drained, and Compact reclaims it before a grow.
 */
#include "framework/SPendingFrames.h"

#include <algorithm>

#include "framework/BlockSteps.h"

size_t SPendingFrames::Grow(int32_t n) {
    Compact();
    // The old end, where the caller's fill writes the n new frames.
    const size_t at = planes[0].size();
    for (int c = 0; c < channels; ++c)
        planes[static_cast<size_t>(c)].resize(at + static_cast<size_t>(n));
    return at;
}

int32_t SPendingFrames::Drain(const ChannelPair& out) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(Size(), steps::FramesWanted(out)));
    if (n < 1)
        return 0;
    // A mono stream feeds every output from its one channel.
    for (int c = 0; c < kMaxChannels && out[c]; ++c)
        steps::WriteSamples(out[c], planes[static_cast<size_t>(c < channels ? c : 0)].data() + head,
                            n);
    head += static_cast<size_t>(n);
    // Clearing once empty lets the next Grow start at index 0 without moving anything.
    if (Empty())
        Clear();
    return n;
}

bool SPendingFrames::OutputsTakeInStep(const ChannelPair& out, int32_t n) const {
    if (out.Count() != channels || channels > 2 || steps::FramesWanted(out) < n)
        return false;
    // One Write start then serves both rings, as AppendOrGive assumes.
    return !out.right ||
           (out.right->writePos == out.left->writePos && out.right->capacity == out.left->capacity);
}

void SPendingFrames::DrainOrFinish(SBlock& producer) {
    if (Empty())
        steps::FinishProducer(producer);
    else
        Drain(producer.out);
}

void SPendingFrames::Clear() {
    for (auto& plane : planes)
        plane.clear();
    head = 0;
}

void SPendingFrames::Compact() {
    // With 3000 frames and head 1000, 2000 still wait and nothing moves. With head 1600, only 1400
    // wait, so the 1600 drained frames are erased.
    if (head == 0 || head < planes[0].size() - head)
        return;
    for (int c = 0; c < channels; ++c) {
        auto& plane = planes[static_cast<size_t>(c)];
        plane.erase(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(head));
    }
    head = 0;
}

bool SPendingFrames::StepSpent(const ChannelPair& out) {
    // Full outputs leave nothing to do this step. Pending frames are drained before any new ones
    // are made.
    if (steps::FramesWanted(out) < 1)
        return true;
    if (Empty())
        return false;
    Drain(out);
    return true;
}
