#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/ReadingMode.h"
#include "engine/Status.h"
#include "job/CMemorySink.h"

class CConverter;
struct JobStartInfo;

// What a host asks of the sound it reads into memory: the options of a
// conversion, less the encoder's.
struct MemoryRequest {
    ReadingMode reading = ReadingMode::Extended;
    uint32_t rate = 0;     // 0: the input's
    uint16_t channels = 0; // 0: the input's
    SampleType type = SampleType::Float32;
    int32_t volumePercent = 100; // clamped to 10..500 as a conversion's
    int32_t beginMs = 0;
    int32_t endMs = 0; // 0 or not after the begin: to the end
};

// A file's sound pulled into a host's buffers: the chain a conversion runs
// (decoder, selection, channels and volume, resampling), with a memory sink
// in the encoder's place, run on the caller's thread as far as each read
// needs.
class MemoryReader {
  public:
    MemoryReader();
    ~MemoryReader();
    MemoryReader(const MemoryReader&) = delete;
    MemoryReader& operator=(const MemoryReader&) = delete;

    // Opens `fileName` and builds its chain; refused as a conversion of it
    // would be (its status says why).
    Status Open(const std::string& fileName, const MemoryRequest& request);

    // The frames' layout; zero before a successful Open.
    uint32_t Rate() const;
    uint16_t Channels() const;
    SampleType Type() const;
    size_t FrameBytes() const;
    // The frames the whole read gives, known at the open where the input
    // states its length exactly and nothing changes it (no resampling, no
    // selection); none otherwise.
    std::optional<uint64_t> Frames() const { return frames; }
    // The frames the input's duration makes of the selection at the
    // output's rate: exact where Frames() is, a guess to size a buffer by
    // otherwise.
    uint64_t FramesHint() const { return framesHint; }

    // Up to `frames` frames into `into` (room for frames * FrameBytes()
    // bytes); fewer only at the end of the sound, 0 after it.
    size_t Read(void* into, size_t frames);
    // Once the end is read: Success, or why the sound ended early (an input
    // that could not be read to its end, a resampler the library refused).
    ResultCode Outcome() const;
    // Ends the chain and releases the input; Read gives nothing after it.
    void Close();

  private:
    std::unique_ptr<JobStartInfo> job;
    std::unique_ptr<CConverter> chain;
    CMemorySink* sink = nullptr; // owned by the chain
    bool running = false;
    std::optional<uint64_t> frames;
    uint64_t framesHint = 0;
};
