#include "playback/CPlayFilter.h"

#include <algorithm>
#include <cmath>

#include "framework/BlockSteps.h"

int64_t MsToFrames(int64_t ms, uint32_t rate) {
    const long double frames = static_cast<long double>(ms) * static_cast<long double>(0.001f) *
                               static_cast<long double>(rate);
    return static_cast<int64_t>(frames);
}

int64_t PlayHistoryFrames(const WAVEFORMATEX& format) {
    constexpr int64_t kSeconds = 120;
    constexpr int64_t kMaxFloats = kSeconds * 48000 * 2;
    const int64_t channels = std::max<int64_t>(1, format.nChannels);
    const int64_t frames =
        std::min<int64_t>(kSeconds * format.nSamplesPerSec, kMaxFloats / channels);
    // A chunk that lands in the history whole keeps the frame a seek into
    // it asked for.
    return std::max<int64_t>(frames, 2 * steps::kBufferRequest);
}

CPlayFilter::CPlayFilter(const WAVEFORMATEX& decoderFormat, int32_t beginMs, int32_t endMs,
                         int32_t startMs, int32_t decoderDurationMs, Mode jobMode)
    : durationMs(decoderDurationMs), format(decoderFormat), mode(jobMode),
      historyLimit(PlayHistoryFrames(decoderFormat)) {
    SetBegin(beginMs);
    SetEnd(endMs);
    position = FramesForMs(startMs);
}

void CPlayFilter::SetBegin(int32_t ms) {
    // The host's begin is unchecked; before the file's start means its start.
    begin = std::max<int64_t>(0, FramesForMs(ms));
    if (end <= begin)
        EndAtDuration();
}

void CPlayFilter::SetEnd(int32_t ms) {
    end = FramesForMs(ms);
    openEnd = false;
    if (end <= begin)
        EndAtDuration();
}

int32_t CPlayFilter::SelectedMs(int32_t beginMs, int32_t endMs, int32_t durationMs) {
    const int32_t from = std::max(0, beginMs);
    const int32_t to = endMs > from ? std::min(endMs, durationMs) : durationMs;
    return std::max(0, to - from);
}

void CPlayFilter::EndAtDuration() {
    end = FramesForMs(durationMs);
    openEnd = true;
}

int32_t CPlayFilter::GetProgress() const {
    if (state == Finished)
        return 100;
    if (end <= 0)
        return 0;
    const double percent =
        std::trunc(static_cast<double>(position) / static_cast<double>(end) * 100.0);
    return static_cast<int32_t>(std::clamp(percent, 0.0, 100.0));
}

void CPlayFilter::Reset() { steps::ResetFilter(*this, Channels(), Channels()); }

void CPlayFilter::EndOutput() { steps::FinishProducer(*this); }

// Shortens `frames` to what the selection lets out from `position` on; may
// move the position up to the begin and may end the output. False: nothing
// to write in this step.
bool CPlayFilter::ClipToSelection(int64_t& frames) {
    // Judged against h before the current chunk is appended; a begin inside
    // the chunk being decoded is handled by Consume().
    if (begin > decodedFrames)
        return false;
    if (!openEnd && position >= end) {
        EndOutput();
        return false;
    }
    if (position < begin) {
        const int64_t skip = begin - position;
        if (skip >= frames) {
            position += frames;
            return false;
        }
        frames -= skip;
        position = begin;
        return frames > 0;
    }
    if (!openEnd)
        frames = std::min(frames, end - position);
    return frames > 0;
}

void CPlayFilter::Consume(int32_t count, bool outputWanted) {
    int64_t frames = count;
    int64_t lead = 0; // frames of this chunk before the selection begin
    bool write;
    if (outputWanted && position == decodedFrames && begin > position && begin < position + count) {
        // The begin falls inside this chunk: its frames from the begin on
        // are the first of the selection. Dropping the whole chunk would
        // lose up to a chunk (93 ms at 44.1 kHz) of what the host selected.
        lead = begin - position;
        frames = count - lead;
        if (!openEnd)
            frames = std::min(frames, end - begin);
        write = frames > 0;
    } else {
        write = ClipToSelection(frames) && outputWanted;
    }
    if (mode == Mode::Playback && !history[0]) {
        // Allocated untouched: only the frames written take memory.
        for (int c = 0; c < Channels(); ++c)
            history[static_cast<size_t>(c)] =
                std::make_unique_for_overwrite<float[]>(static_cast<size_t>(historyLimit));
    }
    for (int c = 0; c < Channels(); ++c) {
        SBuffer* from = in[c];
        SBuffer* to = out[c];
        if (mode == Mode::Conversion) {
            // Nothing is kept: pass the frames straight from ring to ring.
            if (write)
                steps::TransferSamples(from, this, count, static_cast<int32_t>(lead), to,
                                       static_cast<int32_t>(frames));
            else
                from->Read(count, this);
            continue;
        }
        chunk.resize(static_cast<size_t>(count));
        steps::ReadSamples(from, this, chunk.data(), count);
        if (write)
            steps::WriteSamples(to, chunk.data() + lead, static_cast<int32_t>(frames));
        Remember(history[static_cast<size_t>(c)].get(), chunk.data(), count);
    }
    decodedFrames += count;
}

// Stores `count` frames that follow frame decodedFrames; only the last
// historyLimit of them fit.
void CPlayFilter::Remember(float* ring, const float* samples, int32_t count) const {
    const int64_t kept = std::min<int64_t>(count, historyLimit);
    samples += count - kept;
    int64_t at = (decodedFrames + count - kept) % historyLimit;
    for (int64_t done = 0; done < kept;) {
        const int64_t n = std::min(kept - done, historyLimit - at);
        std::copy_n(samples + done, n, ring + at);
        done += n;
        at = 0;
    }
}

void CPlayFilter::Recall(SBuffer* output, const float* ring, int64_t from, int32_t count) const {
    const int64_t at = from % historyLimit;
    const auto first = static_cast<int32_t>(std::min<int64_t>(count, historyLimit - at));
    steps::WriteSamples(output, ring + at, first);
    if (first < count)
        steps::WriteSamples(output, ring, count - first);
}

int64_t CPlayFilter::HistoryStart() const {
    if (mode == Mode::Conversion)
        return decodedFrames;
    return std::max<int64_t>(0, decodedFrames - historyLimit);
}

bool CPlayFilter::NeedsEarlierFrames() const {
    if (mode == Mode::Conversion || (!openEnd && position >= end))
        return false;
    return std::max(position, begin) < HistoryStart();
}

bool CPlayFilter::Restart() {
    if (!restartSource || !restartSource())
        return false;
    decodedFrames = 0;
    return true;
}

void CPlayFilter::Replay() {
    // Without a history, or when the begin lies beyond what was decoded,
    // nothing here can be replayed: resume at the end of the history, where
    // decoding ahead reaches the wanted frames.
    if (mode == Mode::Conversion || begin > decodedFrames) {
        position = decodedFrames;
        return;
    }
    int64_t frames = std::min<int64_t>(decodedFrames - position, steps::FramesWanted(out));
    if (!ClipToSelection(frames))
        return;
    const auto n = static_cast<int32_t>(frames);
    for (int c = 0; c < Channels(); ++c)
        Recall(out[c], history[static_cast<size_t>(c)].get(), position, n);
    position += n;
}

void CPlayFilter::Process() {
    // A start position before the file (the host's values are unchecked)
    // plays from its start; the history is never indexed below 0.
    if (position < 0)
        position = 0;
    // Behind the history: decode again from the start of the file, ahead
    // without output up to the position.
    if (NeedsEarlierFrames() && !Restart())
        position = std::max(position, HistoryStart());
    if (position < decodedFrames) {
        Replay();
        return;
    }
    int32_t n = steps::FramesToTake(*this);
    if (n < 1)
        return;
    if (position > decodedFrames) {
        // Decode ahead without output until the history reaches the position.
        Consume(n, false);
        if (state == Running && position < decodedFrames)
            Replay();
        return;
    }
    n = std::min(n, steps::FramesWanted(out));
    if (n < 1)
        return;
    Consume(n, true);
    position += n;
}
