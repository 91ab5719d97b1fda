/*
 * Builds and reads tagged audio files through the ffmpeg and ffprobe command lines.
 * WriteTaggedInput makes a tone carrying kFixtureTags and an optional cover such as the one
 * WriteCoverPng draws. FfprobeTags reads the tags back under the fixture's field names, and
 * FfmpegCover copies out the attached picture. Every path goes through Quoted before it reaches
 * the shell command that Run executes.
 */
#include "support/TagProbe.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "support/AudioFixtures.h"

namespace fixtures {

const std::map<std::string, std::string> kFixtureTags = {
    {"title", "Ærø — 東京"},  {"artist", "Ünïcode Ärtist"},
    {"album", "Album 𝄞"},     {"album_artist", "Various"},
    {"track", "3/12"},        {"disc", "1/2"},
    {"date", "2021"},         {"genre", "Rock"},
    {"comment", "a comment"}, {"composer", "Комп"},
    {"lyrics", "la la la"},
};

namespace {

// Wraps text in single quotes for a POSIX shell, closing and reopening the quotes around each
// quote character: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Lower-cases first, so TRACKNUMBER and TrackNumber both reach the alias table; keys without an
// alias pass through lower-cased.
std::string OurName(std::string key) {
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::map<std::string, std::string> kAliases = {
        {"albumartist", "album_artist"},
        {"album artist", "album_artist"},
        {"tracknumber", "track"},
        {"discnumber", "disc"},
        {"wm/year", "date"},
        {"wm/lyrics", "lyrics"},
        {"unsyncedlyrics", "lyrics"},
        {"description", "comment"},
    };
    if (const auto found = kAliases.find(key); found != kAliases.end())
        return found->second;
    // Any key starting with lyrics, such as lyrics-eng, maps to lyrics once the alias lookup has
    // failed.
    if (key.rfind("lyrics", 0) == 0) // lyrics-eng, lyrics-XXX
        return "lyrics";
    return key;
}

} // namespace

std::map<std::string, std::string> FfprobeTags(const std::string& path) {
    // The format's first: they win over the audio stream's (Ogg keeps its
    // comments there). A picture's stream has tags of its own ("comment":
    // the kind of picture), not the file's.
    std::string out;
    Run("ffprobe -v error -show_entries format_tags -of default=nw=1 " + Quoted(path), &out);
    Run("ffprobe -v error -select_streams a -show_entries stream_tags -of default=nw=1 " +
            Quoted(path),
        &out);
    std::map<std::string, std::string> tags;
    std::istringstream lines(out);
    // Lines look like TAG:key=value; the key lies between the prefix and the first '=', so a value
    // may itself contain '='.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("TAG:", 0) != 0)
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // emplace leaves an existing key alone, so when two keys map to one name, the first line
        // read keeps its value.
        tags.emplace(OurName(line.substr(4, equals - 4)), line.substr(equals + 1));
    }
    // Vorbis comments keep the total apart (TRACKTOTAL=12): shown as the
    // other containers hold it, "3/12".
    for (const auto& [number, total] : {std::pair{"track", "tracktotal"}, {"disc", "disctotal"}})
        if (tags.contains(number) && tags.contains(total) &&
            tags[number].find('/') == std::string::npos)
            tags[number] += "/" + tags[total];
    return tags;
}

std::string FfmpegCover(const std::string& path) {
    TempDir dir;
    const std::string picture = dir.Path("cover.bin");
    // Maps the first video stream, which is the attached picture, and copies it unchanged into a
    // raw file; a nonzero exit, as when there is no such stream, gives the empty string.
    if (Run("ffmpeg -v quiet -y -i " + Quoted(path) + " -map 0:v:0 -c copy -f rawvideo " +
            Quoted(picture)) != 0)
        return {};
    return ReadBytes(picture);
}

void WriteCoverPng(const std::string& path) {
    // A one-second 16x16 solid colour source cut to one frame; the image format follows the path's
    // extension, and a failure is not reported.
    Run("ffmpeg -v error -y -f lavfi -i color=c=0x3366cc:s=16x16:d=1 -frames:v 1 " + Quoted(path));
}

bool WriteTaggedInput(const std::string& path, const std::string& cover, const std::string& options,
                      double seconds) {
    // std::to_string writes 0.5 as 0.500000 in the d= duration.
    std::string command =
        "ffmpeg -v error -y -f lavfi -i 'sine=f=440:d=" + std::to_string(seconds) +
        ",aformat=channel_layouts=stereo'";
    // The cover is a second input whose video stream is copied and marked as an attached picture,
    // beside the first input's audio.
    if (!cover.empty())
        command += " -i " + Quoted(cover) +
                   " -map 0:a -map 1:v -c:v copy -disposition:v "
                   "attached_pic";
    // Keys go in bare; values are quoted because they hold spaces and non-ASCII text.
    for (const auto& [key, value] : kFixtureTags)
        command += " -metadata " + key + "=" + Quoted(value);
    // options sit after the inputs and their mapping but before the output path, so they apply to
    // the output.
    return Run(command + " " + options + " " + Quoted(path)) == 0;
}

} // namespace fixtures
