#pragma once

class SBuffer;

// The buffers of one side of a block: left, and right for stereo (null for
// mono). A producer writes both, and a consumer reads both, by the same
// number of frames in every step.
struct ChannelPair {
    SBuffer* left = nullptr;
    SBuffer* right = nullptr;

    bool IsStereo() const { return right != nullptr; }
};
