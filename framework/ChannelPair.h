#pragma once
#include <array>
#include <cstddef>

class SBuffer;

// The most channels a chain carries (7.1).
constexpr int kMaxChannels = 8;

// The buffers of one side of a block: left, right for stereo (null for mono)
// and, for a wider layout, the channels after the second in their
// WAVE_FORMAT_EXTENSIBLE order. A producer writes all of them, and a
// consumer reads all of them, by the same number of frames in every step.
struct ChannelPair {
    SBuffer* left = nullptr;
    SBuffer* right = nullptr;
    std::array<SBuffer*, kMaxChannels - 2> more{};

    bool IsStereo() const { return right != nullptr; }
    SBuffer* operator[](int channel) const {
        return channel == 0   ? left
               : channel == 1 ? right
                              : more[static_cast<std::size_t>(channel - 2)];
    }
    SBuffer*& operator[](int channel) {
        return channel == 0   ? left
               : channel == 1 ? right
                              : more[static_cast<std::size_t>(channel - 2)];
    }
    // The buffers present, counted from the left up to the first missing.
    int Count() const {
        int n = 0;
        while (n < kMaxChannels && (*this)[n])
            ++n;
        return n;
    }
};
