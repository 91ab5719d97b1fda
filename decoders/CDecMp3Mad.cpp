#include "decoders/CDecMp3Mad.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "decoders/Mp3HeaderScan.h"
#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"

namespace {

// What extended reading will give, in samples at the stream's rate: the
// source's samples where the stream ends as its LAME tag says; otherwise
// the frames it meets, a tag's count trusted only for the frames it covers.
// Nothing for a free-format stream, whose frames cannot be walked.
std::optional<uint64_t> ExtendedSamples(FILE* file, const Mp3HeaderScan& scan) {
    if (scan.lameTag && Mp3EndsWhereTagSays(file, scan))
        return Mp3GaplessSamples(scan);
    Mp3FrameWalk walk;
    if (!WalkMp3Frames(file, scan, scan.lameTag ? scan.tagFrameEnd : scan.firstFrame, kMp3WalkBytes,
                       walk))
        return std::nullopt;
    if (!scan.lameTag)
        return walk.samples;
    if (walk.frames == scan.tagFrames)
        return Mp3GaplessSamples(scan);
    if (walk.frames > scan.tagFrames) {
        // Joined: the first file exactly, then every frame behind it.
        const uint64_t tagged = uint64_t{scan.tagFrames} * scan.samplesPerFrame;
        return Mp3GaplessSamples(scan) + walk.samples - std::min(walk.samples, tagged);
    }
    // Cut short: every sample behind the delays in front.
    const uint64_t front = uint64_t{scan.encoderDelay} + kMp3DecoderDelay;
    return walk.samples - std::min(walk.samples, front);
}

} // namespace

MadStream::MadStream() { mad_stream_init(&value); }
MadStream::~MadStream() { mad_stream_finish(&value); }
MadFrame::MadFrame() { mad_frame_init(&value); }
MadFrame::~MadFrame() { mad_frame_finish(&value); }
MadSynth::MadSynth() { mad_synth_init(&value); }

CDecMp3Mad::CDecMp3Mad(const char* inputName, ReadingMode reading)
    : CDecoder(inputName), inputBuffer(std::make_unique<uint8_t[]>(kInputBytes + MAD_BUFFER_GUARD)),
      reading(reading) {}

bool CDecMp3Mad::Open() {
    return OpenOnce([this] {
        stream.emplace();
        frame.emplace();
        synth.emplace();
        try {
            reader = std::make_unique<BufferedReader>(file.get());
        } catch (const std::bad_alloc&) {
            return ResultCode::Unrecognized;
        }
        Mp3HeaderScan scan;
        if (!ScanMp3Header(file.get(), scan))
            return ResultCode::InvalidHeader;
        format = scan.format;
        durationMs = scan.durationMs;
        fileSize = scan.fileSize;
        if (reading == ReadingMode::Extended) {
            if (const auto samples = ExtendedSamples(file.get(), scan))
                durationMs = static_cast<int32_t>(
                    std::min<uint64_t>(*samples * 1000 / format.nSamplesPerSec, INT32_MAX));
            // The tag frame decodes as a frame of silence: start behind it.
            const uint64_t start = scan.lameTag ? scan.tagFrameEnd : scan.audioStart;
            if (fseeko(file.get(), static_cast<off_t>(start), SEEK_SET) != 0)
                return ResultCode::InvalidHeader;
        }
        if (reading == ReadingMode::Extended && scan.lameTag) {
            gapless = true;
            skipFrames = uint64_t{scan.encoderDelay} + kMp3DecoderDelay;
            framesLeft = Mp3GaplessSamples(scan);
            tagFramesLeft = scan.tagFrames;
        }
        parts.emplace(format.nSamplesPerSec, format.nChannels == 2);
        return ResultCode::Success;
    });
}

void CDecMp3Mad::Step() {
    if (steps::FramesWanted(out) < 1)
        return;

    mad_stream& input = stream->value;
    if (ended) {
        if (pending.Empty())
            steps::FinishProducer(*this);
        else
            pending.Drain(out);
        return;
    }
    if (!input.buffer || input.error == MAD_ERROR_BUFLEN) {
        if (!RefillInput()) {
            EndStream();
            return;
        }
    }

    if (mad_frame_decode(&frame->value, &input) != 0) {
        // Lost sync, a bad CRC and the like skip a frame; too little input
        // asks for a refill on the next step.
        if (MAD_RECOVERABLE(input.error) || input.error == MAD_ERROR_BUFLEN)
            return;
        EndStream();
        return;
    }
    // Extended reading: a tag frame behind sound (the next file's, in files
    // joined end to end) is no sound either.
    if (reading == ReadingMode::Extended && audioFrames > 0 &&
        IsMp3TagFrame(input.this_frame, static_cast<size_t>(input.bufend - input.this_frame)))
        return;
    ++audioFrames;
    mad_synth_frame(&synth->value, &frame->value);
    QueueSynthOutput();
    pending.Drain(out);
}

void CDecMp3Mad::EndStream() {
    ended = true;
    // Short of the frames its tag counts, the stream was cut: its last
    // samples are sound, not padding.
    if (tagFramesLeft > 0 && !paddingLeft.empty())
        pending.Append(static_cast<int32_t>(paddingLeft.size()),
                       [&](float* l, float* r, int32_t n) {
                           std::copy_n(paddingLeft.data(), n, l);
                           if (r)
                               std::copy_n(paddingRight.data(), n, r);
                       });
    parts->Flush(pending); // a failing library loses only the last part's tail
    if (pending.Empty())
        steps::FinishProducer(*this);
    else
        pending.Drain(out);
}

bool CDecMp3Mad::RefillInput() {
    mad_stream& input = stream->value;
    uint8_t* bytes = inputBuffer.get();
    size_t kept = 0;
    if (input.next_frame) {
        kept = static_cast<size_t>(input.bufend - input.next_frame);
        std::memmove(bytes, input.next_frame, kept);
    }
    if (kept >= kInputBytes)
        return false;
    size_t length = kept + reader->Read(bytes + kept, 1, kInputBytes - kept);
    if (length == kept)
        return false;
    // libmad needs zeros behind the last frame to decode it.
    if (reader->AtEnd()) {
        std::memset(bytes + length, 0, MAD_BUFFER_GUARD);
        length += MAD_BUFFER_GUARD;
    }
    mad_stream_buffer(&input, bytes, length);
    input.error = MAD_ERROR_NONE;
    return true;
}

void CDecMp3Mad::QueueSynthOutput() {
    const mad_pcm& pcm = synth->value.pcm;
    // A mono frame inside a stereo stream leaves channel 1 holding an older
    // frame's samples; it plays on both sides instead.
    const mad_fixed_t* left = pcm.samples[0];
    const mad_fixed_t* right = pcm.channels > 1 ? pcm.samples[1] : pcm.samples[0];
    uint64_t first = 0;
    uint64_t count = pcm.length;
    uint64_t held = 0; // behind the source's samples: padding, or a cut stream's end
    if (gapless) {
        first = std::min(skipFrames, count);
        skipFrames -= first;
        count -= first;
        if (tagFramesLeft > 0) {
            --tagFramesLeft;
            held = count - std::min(count, framesLeft);
            count -= held;
            framesLeft -= count;
        } else {
            // The stream goes on past the frames its tag counts: the first
            // file ends exactly, and the rest is given as it decodes.
            paddingLeft.clear();
            paddingRight.clear();
            gapless = false;
        }
        left += first;
        right += first;
    }
    auto fill = [&](const mad_fixed_t* l, const mad_fixed_t* r) {
        return [l, r](float* toLeft, float* toRight, int32_t n) {
            for (int32_t i = 0; i < n; ++i) {
                toLeft[i] = Pcm16ToFloat(MadFixedToPcm16(l[i]));
                if (toRight)
                    toRight[i] = Pcm16ToFloat(MadFixedToPcm16(r[i]));
            }
        };
    };
    pending.SetStereo(out.IsStereo());
    if (pcm.samplerate == format.nSamplesPerSec) {
        if (!parts->Flush(pending))
            ended = true;
        pending.Append(static_cast<int32_t>(count), fill(left, right));
        if (held > 0) {
            const size_t at = paddingLeft.size();
            paddingLeft.resize(at + held);
            paddingRight.resize(out.IsStereo() ? at + held : 0);
            fill(left + count, right + count)(paddingLeft.data() + at,
                                              out.IsStereo() ? paddingRight.data() + at : nullptr,
                                              static_cast<int32_t>(held));
        }
        return;
    }
    const auto n = static_cast<int32_t>(count);
    partLeft.resize(count);
    partRight.resize(count);
    fill(left, right)(partLeft.data(), out.IsStereo() ? partRight.data() : nullptr, n);
    // A library that fails ends the stream here.
    if (!parts->Append(pending, pcm.samplerate, partLeft.data(),
                       out.IsStereo() ? partRight.data() : nullptr, n))
        ended = true;
}

int CDecMp3Mad::GetProgress() {
    if (!file || fileSize == 0)
        return 0;
    const off_t position = ftello(file.get());
    if (position < 0)
        return 0;
    return static_cast<int>(static_cast<double>(position) / static_cast<double>(fileSize) * 100.0);
}

int CDecMp3Mad::GetDuration() { return EnsureOpened() ? durationMs : 0; }
