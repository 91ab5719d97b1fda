#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/WaveFormat.h"

// What the look at the start of an MPEG audio file tells before decoding:
// where the audio starts, its PCM format and an estimate of its duration.
struct Mp3HeaderScan {
    uint32_t frameCount = 0; // from a Xing tag: 0 without one, 0xFFFFFFFF without the frames flag
    uint64_t fileSize = 0;
    uint64_t audioStart = 0; // first byte behind a leading ID3v2 tag
    uint64_t firstFrame = 0; // the first frame the scan confirmed
    WAVEFORMATEX format{};
    int32_t durationMs = 0;
    // A LAME tag in a leading Xing/Info frame: that frame carries no audio
    // and the tag says how many of the decoded samples are the source's.
    // Only read with `lameTag` set.
    bool lameTag = false;
    uint64_t tagFrameEnd = 0; // file offset of the first audio frame
    uint32_t samplesPerFrame = 0;
    uint32_t tagFrames = 0;      // audio frames behind the tag frame
    uint32_t encoderDelay = 0;   // samples the encoder put in front
    uint32_t encoderPadding = 0; // samples it added at the end
    // The bytes the tag frame's Xing/Info tag counts from its own first
    // byte (0 when it states none): where the stream it describes ends.
    uint64_t tagFrameStart = 0;
    uint64_t tagBytes = 0;
};

// What a decoder that honours the encoder's delay adds in front of the
// first sample: the delay of the synthesis filterbank, as ffmpeg and lame's
// own decoder count it.
constexpr uint32_t kMp3DecoderDelay = 529;

// The source's samples in a file with a LAME tag: its frames less the
// encoder's delay and padding (0 when those exceed the frames).
uint64_t Mp3GaplessSamples(const Mp3HeaderScan& scan);

// Whether the whole frame at `frame` (`bytes` long) is a Layer III frame
// holding a Xing or Info tag behind its side information: an encoder's
// tag, not sound.
bool IsMp3TagFrame(const uint8_t* frame, size_t bytes);

// The 4-byte frame header test: sync, no reserved version, layer, bitrate
// index, sample-rate index or emphasis, and no free-format bitrate.
bool IsValidMp3Header(uint32_t header);
// Sample rate in Hz of a valid header.
int Mp3SampleRate(uint32_t header);
// Bitrate in kbit/s that the standard tables give a valid header.
int Mp3TableBitrate(uint32_t header);
// Bytes per frame per (bit/s / Hz): 48 for Layer I, 144 for Layer II and
// MPEG-1 Layer III, 72 for MPEG-2/2.5 Layer III.
int Mp3FrameBytesFactor(uint32_t header);

// Total length (header, body, footer) of the ID3v2 tag that the 10 bytes
// at the start of a file announce, or 0 when they announce none.
uint64_t Id3v2TagBytes(const uint8_t start[10]);

// Average bitrate in kbit/s from a Xing frame count over `audioBytes`;
// falls back to the first header's bitrate (its table value, or what its
// free-format frame length gives) when the count is missing or 0, or the
// average truncates to 0.
int Mp3AverageBitrate(uint32_t header, uint32_t frameCount, uint64_t audioBytes, int headerKbps);
// Milliseconds that `audioBytes` last at `bitrateKbps` (the bit count held as
// a single-precision float).
int32_t Mp3DurationMs(uint64_t audioBytes, int bitrateKbps);

// How far a look for frames reads before it estimates or gives up: a walk
// over the frames of a long file, or the look behind a stream's end.
constexpr uint64_t kMp3WalkBytes = uint64_t{32} << 20;

// Whether the stream ends where its LAME tag says: the file holds the bytes
// the tag counts, and no MPEG audio frame follows them within
// kMp3WalkBytes (an ID3v1 or APE tag may). False when the tag states no
// byte count. A file joined to another goes on; a file cut short of its
// count ends early.
bool Mp3EndsWhereTagSays(FILE* file, const Mp3HeaderScan& scan);

// The audio frames from `from` to the end of the file as a decoder meets
// them: frame by frame, over junk to the next confirmed header, a tag frame
// behind sound skipped, a frame the file cuts short not counted.
struct Mp3FrameWalk {
    uint64_t frames = 0;
    uint64_t samples = 0; // at the stream's rate, each frame's at its own rate converted
};
// Frames are walked over the first `byteBudget` bytes only, the rest of the
// file estimated at the same bytes per sample. False for a free-format
// stream, whose frames have no length of their own.
bool WalkMp3Frames(FILE* file, const Mp3HeaderScan& scan, uint64_t from, uint64_t byteBudget,
                   Mp3FrameWalk& walk);

// Fills `scan` from `file` and leaves the file positioned at the start of
// the audio. The format comes from the first header that the next frame's
// header confirms (same version, layer, rate and channel mode; for free
// format, the next sync of the same stream); a last frame of the file may
// stand alone. False when there is no such header, or fewer than 12 bytes
// follow its side information.
bool ScanMp3Header(FILE* file, Mp3HeaderScan& scan);
