/*
 * Maps the chain's speaker masks onto the channel orders and layouts codecs take. OrderOf resolves
 * the layout through LayoutFor, finds each wanted speaker's chain index by counting lower layout
 * bits, falls back to the speaker's side or back twin, then fills empty slots with unplaced
 * channels in chain order. VorbisOrder and AacOrder only pick the wanted list by count;
 * AacLayoutFor fits a mask into AAC's configurations.
 */
#include "engine/ChannelLayout.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>

namespace {

using namespace speaker;

// The other speaker a layout may put in the same place (5.1's surrounds are
// back or side ones).
uint32_t TwinOf(uint32_t speakerBit) {
    // Only the four surround speakers have a twin; 0 means no fallback.
    switch (speakerBit) {
    case BackLeft:
        return SideLeft;
    case BackRight:
        return SideRight;
    case SideLeft:
        return BackLeft;
    case SideRight:
        return BackRight;
    default:
        return 0;
    }
}

ChannelOrder OrderOf(int channels, uint32_t mask, std::initializer_list<uint32_t> wanted) {
    ChannelOrder order{};
    order.fill(-1);
    const uint32_t layout = LayoutFor(channels, mask);
    bool placed[kMaxChannels] = {};
    // A speaker's chain index is the count of layout bits below it: in 5.1 (0x3F), BackLeft 0x10
    // gives popcount(0x0F) = 4; an absent speaker gives -1.
    auto indexOf = [layout](uint32_t bit) {
        return (layout & bit) ? std::popcount(layout & (bit - 1)) : -1;
    };
    int slot = 0;
    for (uint32_t bit : wanted) {
        if (slot >= channels || slot >= kMaxChannels)
            break;
        int from = indexOf(bit);
        // The twin is tried when the speaker is absent or its channel already taken: 5.0 with side
        // surrounds (0x607) asked for BackLeft gets SideLeft, popcount(0x607 & 0x1FF) = 3.
        if (from < 0 || from >= channels || placed[from])
            from = TwinOf(bit) ? indexOf(TwinOf(bit)) : -1;
        if (from >= 0 && from < channels && !placed[from]) {
            order[static_cast<std::size_t>(slot)] = from;
            placed[from] = true;
        }
        ++slot;
    }
    // Slots left empty take the channels not yet placed, in chain order.
    int next = 0;
    // Mono with the default {FrontLeft, FrontRight} list finds neither in its FrontCenter layout,
    // so slot 0 gets channel 0 here.
    for (int k = 0; k < channels && k < kMaxChannels; ++k) {
        if (order[static_cast<std::size_t>(k)] >= 0)
            continue;
        while (next < channels && placed[next])
            ++next;
        if (next < channels) {
            order[static_cast<std::size_t>(k)] = next;
            placed[next] = true;
        }
    }
    return order;
}

} // namespace

ChannelOrder VorbisOrder(int channels, uint32_t mask) {
    switch (channels) {
    case 3:
        return OrderOf(channels, mask, {FrontLeft, FrontCenter, FrontRight});
    case 4:
        return OrderOf(channels, mask, {FrontLeft, FrontRight, BackLeft, BackRight});
    case 5:
        return OrderOf(channels, mask, {FrontLeft, FrontCenter, FrontRight, BackLeft, BackRight});
    case 6:
        return OrderOf(channels, mask,
                       {FrontLeft, FrontCenter, FrontRight, BackLeft, BackRight, LowFrequency});
    case 7:
        return OrderOf(
            channels, mask,
            {FrontLeft, FrontCenter, FrontRight, SideLeft, SideRight, BackCenter, LowFrequency});
    case 8:
        return OrderOf(channels, mask,
                       {FrontLeft, FrontCenter, FrontRight, SideLeft, SideRight, BackLeft,
                        BackRight, LowFrequency});
    default:
        return OrderOf(channels, mask, {FrontLeft, FrontRight});
    }
}

ChannelOrder AacOrder(int channels, uint32_t mask) {
    switch (channels) {
    case 3:
        return OrderOf(channels, mask, {FrontCenter, FrontLeft, FrontRight});
    case 4:
        return OrderOf(channels, mask, {FrontCenter, FrontLeft, FrontRight, BackCenter});
    case 5:
        return OrderOf(channels, mask, {FrontCenter, FrontLeft, FrontRight, BackLeft, BackRight});
    case 6:
        return OrderOf(channels, mask,
                       {FrontCenter, FrontLeft, FrontRight, BackLeft, BackRight, LowFrequency});
    default:
        return OrderOf(channels, mask, {FrontLeft, FrontRight});
    }
}

uint32_t AacLayoutFor(int channels, uint32_t mask) {
    // The channel configurations 1 to 6 as speakers.
    constexpr uint32_t kConfigurations[] = {
        0,
        FrontCenter,
        FrontLeft | FrontRight,
        FrontLeft | FrontRight | FrontCenter,
        FrontLeft | FrontRight | FrontCenter | BackCenter,
        FrontLeft | FrontRight | FrontCenter | BackLeft | BackRight,
        FrontLeft | FrontRight | FrontCenter | LowFrequency | BackLeft | BackRight,
    };
    constexpr int kMost = static_cast<int>(std::size(kConfigurations)) - 1;
    if (channels <= 2 || channels > kMost)
        return LayoutFor(channels, mask);
    // A mask not naming exactly `channels` speakers has none to keep.
    if (std::popcount(mask) != channels)
        return kConfigurations[channels];
    // Side surrounds in the back places, where the back ones are free.
    uint32_t places = mask;
    for (uint32_t side : {SideLeft, SideRight})
        if ((places & side) && !(places & TwinOf(side)))
            places = (places & ~side) | TwinOf(side);
    // The smallest configuration holding every place wins, its missing speakers added as silent
    // ones: quad 0x33 fails 4, which lacks the backs, and fits 5, giving 0x37. The result ORs into
    // `mask`, so side bits stay as named.
    for (int count = channels; count <= kMost; ++count)
        if ((places & ~kConfigurations[count]) == 0)
            return mask | (kConfigurations[count] & ~places);
    // Reached when no configuration holds the places, such as FrontLeft, FrontRight, BackLeft and
    // BackCenter.
    return kConfigurations[channels];
}
