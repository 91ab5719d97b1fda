#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/SBlock.h"
#include "framework/SBuffer.h"
#include "platform/WaveFormat.h"

// Milliseconds to frames: trunc(ms x 0.001 x rate), 0.001 as a float
// constant, the product in extended precision. The converter moves the play
// position with the same rule.
int64_t MsToFrames(int64_t ms, uint32_t rate);

// Frames of history a playback keeps: two minutes, but never more floats
// than two minutes of 48 kHz stereo (46 MB), whatever the rate and channels,
// and never less than two decoder chunks.
int64_t PlayHistoryFrames(const WAVEFORMATEX& format);

// First block after the decoder. Applies the selection, keeps the position
// (in frames from the start of the file) and, during playback, a history of
// the latest decoded frames so that seeking backwards within it replays from
// memory, seeking further back decodes the file again from its start, and
// seeking forwards decodes ahead without output. Changes no sample value.
class CPlayFilter : public SBlock {
  public:
    // A conversion never seeks: it keeps no history. A playback keeps a
    // bounded one, so neither grows with the length of the file.
    enum class Mode { Conversion, Playback };
    int64_t begin = 0;
    int64_t end = 0; // exclusive
    int32_t durationMs = 0;
    WAVEFORMATEX format{};
    Mode mode = Mode::Playback;
    // The end fell back to the decoder's duration, which is only an estimate:
    // such an end never cuts the stream, the decoder's end of stream does.
    // An explicit end (set above the begin) is exact.
    bool openEnd = false;
    // Playback: how a position before the history is reached again. The
    // graph puts a producer of the same stream, from its first frame, in the
    // place of the one feeding this filter; false when none could be made.
    // Without it, playback resumes at the oldest frame still kept.
    std::function<bool()> restartSource;

    CPlayFilter(const WAVEFORMATEX& decoderFormat, int32_t beginMs, int32_t endMs, int32_t startMs,
                int32_t durationMs, Mode mode);

    // An end of 0, or one not above the begin, means the end of the file.
    void SetBegin(int32_t ms);
    void SetEnd(int32_t ms);
    // The milliseconds of an input of durationMs that a conversion of this
    // selection passes on, by the same rule.
    static int32_t SelectedMs(int32_t beginMs, int32_t endMs, int32_t durationMs);
    // Percent of the file (not of the selection) passed, 0..100; 100 once
    // the output has ended.
    int32_t GetProgress() const;
    // A conversion of the whole input from its first frame: every frame
    // passes unchanged, until the decoder's end.
    bool PassesUnchanged() const {
        return mode == Mode::Conversion && begin == 0 && openEnd && position == 0;
    }
    int64_t FramesForMs(int64_t ms) const { return MsToFrames(ms, format.nSamplesPerSec); }
    // The next frame to deliver, from the start of the file. Moving it is a
    // seek: within the history it replays, ahead it decodes without output,
    // further back it restarts the source.
    int64_t Position() const { return position; }
    void SetPosition(int64_t frame) { position = frame; }
    // Every frame taken from the current source so far.
    int64_t DecodedFrames() const { return decodedFrames; }
    // Frames the history holds now: those from HistoryStart() to decodedFrames.
    int64_t HistoryFrames() const { return decodedFrames - HistoryStart(); }

    void Process() override;
    void Reset() override;

  protected:
    // Frames kept for replays: PlayHistoryFrames() of the input's format.
    int64_t historyLimit = 0;

  private:
    int Channels() const { return std::clamp<int>(format.nChannels, 1, kMaxChannels); }
    void EndAtDuration();
    void EndOutput();
    bool ClipToSelection(int64_t& frames);
    void Consume(int32_t count, bool outputWanted);
    void Replay();
    int64_t HistoryStart() const;
    // The frames to come lie before everything the history still holds.
    bool NeedsEarlierFrames() const;
    // Has the source replaced by one at the stream's first frame; false when
    // none could be made.
    bool Restart();
    void Remember(float* ring, const float* samples, int32_t count) const;
    void Recall(SBuffer* output, const float* ring, int64_t from, int32_t count) const;

    int64_t position = 0;
    int64_t decodedFrames = 0;
    std::vector<float> chunk; // one channel of the chunk being consumed
    // Rings of historyLimit frames per channel: frame f at f % historyLimit.
    std::array<std::unique_ptr<float[]>, kMaxChannels> history; // one per channel
};
