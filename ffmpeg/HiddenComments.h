#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// The comment count of a FLAC file's or an Ogg stream's Vorbis comments,
// read as 0 by libavformat. Its demuxers store each comment in a list that
// they search whole for every one they add: a header of a few megabytes of
// comments holds its reader for hours, in one call nothing can interrupt.
// Our tags come from the tag reader; the fallback needs none of them.
class HiddenComments {
  public:
    // Where `file` holds such counts: a native FLAC's comment block, and the
    // comment header of each Ogg stream of Opus, Vorbis or FLAC. Reads the
    // headers only; leaves the position anywhere.
    static HiddenComments Find(FILE* file);

    // Makes `bytes`, read from `offset` of the file, what libavformat sees:
    // each count 0 (and an Ogg page's checksum matching).
    void Apply(uint64_t offset, uint8_t* bytes, size_t length) const;

    bool Empty() const { return patches.empty(); }

  private:
    struct Patch {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    void Add(uint64_t offset, std::vector<uint8_t> bytes);
    void FindInFlac(FILE* file, uint64_t start);
    void FindInOgg(FILE* file);

    std::vector<Patch> patches;
};
