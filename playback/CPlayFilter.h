#pragma once
#include <cstdint>
#include <vector>

#include "framework/SBlock.h"
#include "framework/SBuffer.h"
#include "platform/WaveFormat.h"

// Milliseconds to frames: trunc(ms x 0.001 x rate), 0.001 as a float
// constant, the product in extended precision. The converter moves the play
// position with the same rule.
int64_t MsToFrames(int64_t ms, uint32_t rate);

// First block after the decoder. Applies the selection, keeps the position
// (in frames from the start of the file) and, during playback, a history of
// every decoded frame so that seeking backwards replays from memory and
// seeking forwards decodes ahead without output. Changes no sample value.
class CPlayFilter : public SBlock {
  public:
    // A conversion never seeks: it keeps no history, so its memory does not
    // grow with the length of the file. A playback keeps the whole history.
    enum class Mode { Conversion, Playback };

    int64_t position = 0; // next frame to deliver; the converter stores into it
    int64_t begin = 0;
    int64_t end = 0; // exclusive
    int32_t durationMs = 0;
    WAVEFORMATEX format{};
    Mode mode = Mode::Playback;
    // The end fell back to the decoder's duration, which is only an estimate:
    // such an end never cuts the stream, the decoder's end of stream does.
    // An explicit end (set above the begin) is exact.
    bool openEnd = false;
    int64_t decodedFrames = 0;       // h: every frame taken from the decoder so far
    std::vector<float> leftHistory;  // playback only
    std::vector<float> rightHistory; // playback, stereo only

    CPlayFilter(const WAVEFORMATEX& decoderFormat, int32_t beginMs, int32_t endMs, int32_t startMs,
                int32_t durationMs, Mode mode);

    // An end of 0, or one not above the begin, means the end of the file.
    void SetBegin(int32_t ms);
    void SetEnd(int32_t ms);
    // Percent of the file (not of the selection) passed, 0..100; 100 once
    // the output has ended.
    int32_t GetProgress() const;
    int64_t FramesForMs(int64_t ms) const { return MsToFrames(ms, format.nSamplesPerSec); }

    void Process() override;
    void Reset() override;

  private:
    bool Stereo() const { return format.nChannels == 2; }
    void EndAtDuration();
    void EndOutput();
    bool ClipToSelection(int64_t& frames);
    void Consume(int32_t count, bool outputWanted);
    void Replay();

    std::vector<float> chunk; // one channel of the chunk being consumed
};
