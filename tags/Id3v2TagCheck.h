#pragma once
#include <vector>

namespace TagLib {
class IOStream;
}

// Where TagLib looks for an ID3v2 tag, besides the start of the file, by
// the kinds of file it may read the stream as.
struct Id3v2Places {
    bool mpeg = false;       // anywhere before the first MPEG frame
    bool wavChunks = false;  // the first "ID3 " chunk, sizes little-endian
    bool aiffChunks = false; // the first "ID3 " chunk, sizes big-endian
};

// The bytes of an ID3v2 tag after its 10-byte header: its frames.
struct Id3v2Body {
    long long begin = 0;
    long long end = 0;
};

// The ID3v2 tags TagLib would read in the stream and must not: a frame does
// not fit inside what holds it, or chapters (CHAP, CTOC) hold chapters
// deeper than real files nest them. TagLib reads the frames a chapter holds
// by calling itself, once a level: 20 000 nested chapters overflow the
// stack. The stream is left at its start.
std::vector<Id3v2Body> UnfitId3v2Tags(TagLib::IOStream& stream, const Id3v2Places& places);
