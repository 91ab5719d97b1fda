#include "decoders/CDecMp3Mad.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "decoders/Mp3HeaderScan.h"
#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"

MadStream::MadStream() { mad_stream_init(&value); }
MadStream::~MadStream() { mad_stream_finish(&value); }
MadFrame::MadFrame() { mad_frame_init(&value); }
MadFrame::~MadFrame() { mad_frame_finish(&value); }
MadSynth::MadSynth() { mad_synth_init(&value); }

CDecMp3Mad::CDecMp3Mad(const char* inputName, ReadingMode reading)
    : CDecMp3(inputName, reading),
      inputBuffer(std::make_unique<uint8_t[]>(kInputBytes + MAD_BUFFER_GUARD)) {}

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
        return StartStream();
    });
}

void CDecMp3Mad::Step() {
    if (steps::FramesWanted(out) < 1)
        return;

    mad_stream& input = stream->value;
    if (ended) {
        pending.DrainOrFinish(*this);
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
    auto fill = [left, right](uint64_t first, float* toLeft, float* toRight, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            toLeft[i] = Pcm16ToFloat(MadFixedToPcm16(left[first + i]));
            if (toRight)
                toRight[i] = Pcm16ToFloat(MadFixedToPcm16(right[first + i]));
        }
    };
    // A library that fails ends the stream here.
    if (!trim.Add(pending, out, pcm.samplerate, pcm.length, fill))
        ended = true;
}
