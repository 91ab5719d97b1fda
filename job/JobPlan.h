#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/CDecoder.h"
#include "engine/ReadingMode.h"
#include "engine/Status.h"
#include "platform/FileAccess.h"

struct SinkRequest;

// A job's input and the decisions that make its chain, taken on the host's
// thread before any worker exists. The input is opened once: what a host
// asks before the start (the input's format, its duration) and the start
// itself read one decoder, for as long as the file stays as it was.
class JobPlan {
  public:
    // Opens `fileName` as the decoder factory chooses (OpenDecoderForFile).
    JobPlan(std::string fileName, ReadingMode reading, const std::function<bool()>& stopAsked);
    // An input that is no file (a host's memory): `source`, opened here;
    // refused as its open says.
    JobPlan(std::unique_ptr<CDecoder> source, ReadingMode reading);

    // Why the input was refused; Success when it opened.
    const Status& InputStatus() const { return inputStatus; }
    // The opened decoder; null when the input was refused or the decoder
    // has gone to a job.
    CDecoder* Decoder() const { return decoder.get(); }
    // This plan's decoder reads `fileName` the way asked, and the file is
    // still the one it opened, unwritten since.
    bool Reads(const std::string& name, ReadingMode mode) const;

    // Decides the chain from the opened input to `request`'s sink, and opens
    // the sink: refused when the input is not mono or stereo, the output is
    // the input, the output's channels or rate are beyond the chain (the
    // resampler's reach), or the sink refuses its open (its own status). A
    // conversion's sink learns what of the input the selection converts.
    Status DecideChain(SinkRequest& request, bool playback, int32_t selectionBegin,
                       int32_t selectionEnd);
    // The decoder, for the job's worker.
    std::unique_ptr<CDecoder> TakeDecoder() { return std::move(decoder); }

  private:
    std::string fileName;
    ReadingMode reading;
    std::optional<platform::FileStamp> stamp; // taken before the open
    std::unique_ptr<CDecoder> decoder;
    Status inputStatus;
};
