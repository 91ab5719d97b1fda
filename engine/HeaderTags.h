#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A picture as a FLAC PICTURE block describes it.
struct HeaderPicture {
    uint32_t type = 3; // the front cover
    std::string mime;
    std::string data;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;  // bits per pixel
    uint32_t colors = 0; // an indexed image's palette size, else 0
};

// The tags an encoder writes into its own header as it writes the file,
// already in its container's form (the tag module renders them): no second
// pass over the output, so a pipe keeps them too. Each encoder reads the
// members its container uses; all empty: no tags.
struct HeaderTags {
    // "KEY=value" Vorbis comments (Ogg Vorbis, Opus and FLAC); an Ogg
    // stream's picture is among them as METADATA_BLOCK_PICTURE.
    std::vector<std::string> comments;
    // The common fields by the container's names, each value as given
    // ("3/12"): MP4's by our own, which are its muxer's keys; ASF's
    // attributes ("Title", "WM/TrackNumber").
    std::vector<std::pair<std::string, std::string>> fields;
    // FLAC's own PICTURE block; an MP4's or ASF's cover.
    std::optional<HeaderPicture> picture;
    // A whole ID3v2 tag: in front of an MP3's first frame, a WAV's "id3 "
    // chunk.
    std::string id3v2;

    bool Empty() const {
        return comments.empty() && fields.empty() && !picture && id3v2.empty();
    }
};
