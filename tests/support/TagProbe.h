#pragma once
// Tags as FFmpeg's tools see them, and tagged inputs made by them.
#include <map>
#include <string>

namespace fixtures {

// Every tag ffprobe shows for the file (the format's and the audio's),
// under our field names: FFmpeg keeps some containers' own keys
// (TRACKNUMBER, WM/Year, lyrics-eng), which are mapped onto ours here; a
// separate total joins its number ("3/12").
std::map<std::string, std::string> FfprobeTags(const std::string& path);

// The bytes of the file's attached picture as ffmpeg copies it out; empty
// when there is none.
std::string FfmpegCover(const std::string& path);

// The value every fixture's tags carry, and a small PNG cover.
extern const std::map<std::string, std::string> kFixtureTags;
void WriteCoverPng(const std::string& path);

// A stereo tone at 44.1 kHz (0.5 s unless said) in the container ffmpeg writes for
// `extension` with kFixtureTags (and the cover, when given and the muxer
// takes one); `options` go to ffmpeg before the output (-id3v2_version 3).
// False when ffmpeg failed.
bool WriteTaggedInput(const std::string& path, const std::string& cover,
                      const std::string& options = "", double seconds = 0.5);

} // namespace fixtures
