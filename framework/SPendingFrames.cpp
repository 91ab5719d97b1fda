#include "framework/SPendingFrames.h"

#include <algorithm>

#include "framework/BlockSteps.h"

int32_t SPendingFrames::Drain(const ChannelPair& out) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(Size(), steps::FramesWanted(out)));
    if (n < 1)
        return 0;
    steps::WriteSamples(out.left, left.data() + head, n);
    if (out.right)
        steps::WriteSamples(out.right, (stereo ? right.data() : left.data()) + head, n);
    head += static_cast<size_t>(n);
    if (Empty())
        Clear();
    return n;
}

void SPendingFrames::Clear() {
    left.clear();
    right.clear();
    head = 0;
}

void SPendingFrames::Compact() {
    if (head == 0 || head < left.size() - head)
        return;
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(head));
    if (stereo)
        right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
}
