#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/ReadingMode.h"
#include "engine/Status.h"
#include "job/CMemorySource.h"
#include "job/EncoderSettings.h"
#include "tags/TagSet.h"

struct FormatRow;

// What a host asks of a file it writes from its own sound: the options of
// a conversion, with the sound in the input's place.
struct EncodeRequest {
    std::string output{};
    const FormatRow* format = nullptr;
    // As the caller gave them: a rate, channel count or width of 0 is the
    // sound's, as a conversion's is its input's. Completed by the encode,
    // as the encoder got them.
    EncoderSettings settings{};
    bool bitrateGiven = false;
    // Strict: only what the control's hosts write, and no tags.
    ReadingMode reading = ReadingMode::Extended;
    // Only the edits count: the sound has no tags of its own to carry.
    TagChoices tags{};
    int32_t volumePercent = 100; // clamped to 10..500 as a conversion's
    int32_t beginMs = 0;
    int32_t endMs = 0; // 0 or not after the begin: to the end
};

// Encodes `sound` into the request's output through a conversion's chain
// (selection, channels and volume, resampling, the format's encoder), with
// a memory source in the decoder's place, on the caller's thread.
// progress(percent) is called with each new whole percentage; stop(),
// asked between the chain's passes, ends the run early when true, the
// output finished and valid with what was encoded. Refused as a conversion
// would be, or failed as its run would (a write error names the file).
Status EncodeMemory(const MemorySound& sound, EncodeRequest& request,
                    const std::function<void(int32_t)>& progress,
                    const std::function<bool()>& stop);
