/*
 * Tests UnfitId3v2Tags on hand-built ID3v2 tags and the files that carry them. Helpers build
 * frames, tags, unsynchronised bytes and RIFF or AIFF wrappers, and each case states whether every
 * frame fits what holds it, with chapters nested no deeper than four. Id3v2Places chooses where
 * the checker looks: in WAV or AIFF chunks, or behind leading bytes as for MPEG. Fits also checks
 * that the stream is left rewound.
 */
#include "tags/Id3v2TagCheck.h"

#include <gtest/gtest.h>
#include <taglib/tbytevectorstream.h>

#include <cstdint>
#include <string>

namespace {

std::string Be32(uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(value >> shift & 0xFF);
    return out;
}

std::string Le32(uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>(value >> shift & 0xFF);
    return out;
}

// Seven bits per byte, high first: 200 becomes 00 00 01 48.
std::string Syncsafe(uint32_t value) {
    std::string out;
    for (int shift = 21; shift >= 0; shift -= 7)
        out += static_cast<char>(value >> shift & 0x7F);
    return out;
}

// An ID3v2.3 or 2.4 frame; `flags` is the second flag byte.
std::string Frame(const std::string& id, const std::string& body, int version = 4, char flags = 0) {
    // ID3v2.4 sizes are syncsafe and ID3v2.3 sizes plain big-endian; the first of the two flag
    // bytes is always zero here.
    return id + (version == 4 ? Syncsafe(body.size()) : Be32(body.size())) + '\0' + flags + body;
}

std::string Title(int version = 4) { return Frame("TIT2", std::string("\3x", 2), version); }

// `depth` chapters (CHAP) or tables of contents (CTOC), each holding the
// next, the innermost a title.
std::string Nested(const std::string& id, int depth, int version = 4, char flags = 0) {
    std::string frame = Title(version);
    for (int i = 0; i < depth; ++i) {
        // A chapter's own fields are the id c and 16 zero bytes, and a table of contents has 6
        // bytes of its own; each pass wraps one more level, so depth 0 is the bare title.
        const std::string fields = id == "CHAP" ? std::string("c\0", 2) + std::string(16, '\0')
                                                : std::string("t\0\x03\x01u\0", 6);
        frame = Frame(id, fields + frame, version, flags);
    }
    return frame;
}

std::string Tag(const std::string& frames, int version = 4, char flags = 0, size_t padding = 0) {
    // Version, a zero revision byte, flags, then a syncsafe size that counts frames and padding
    // but not the 10-byte header.
    return "ID3" + std::string(1, static_cast<char>(version)) + '\0' + flags +
           Syncsafe(frames.size() + padding) + frames + std::string(padding, '\0');
}

// Unsynchronisation: a zero after every 0xFF.
std::string Unsynchronised(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        out += c;
        // A 3-byte FF 00 FF becomes FF 00 00 FF 00, 5 bytes.
        if (c == '\xFF')
            out += '\0';
    }
    return out;
}

// A chunk of RIFF (little-endian) or AIFF (big-endian).
std::string Chunk(const std::string& name, const std::string& data, bool bigEndian) {
    // Odd-sized data gets one pad byte that the chunk size does not count.
    return name + (bigEndian ? Be32(data.size()) : Le32(data.size())) + data +
           (data.size() % 2 ? std::string(1, '\0') : "");
}

std::string Riff(const std::string& id3, bool bigEndian) {
    const std::string chunks =
        Chunk(bigEndian ? "COMM" : "fmt ", std::string(16, '\0'), bigEndian) +
        Chunk(bigEndian ? "ID3 " : "id3 ", id3, bigEndian) +
        Chunk(bigEndian ? "SSND" : "data", std::string(8, '\0'), bigEndian);
    // The form size counts the 4-byte form type plus the chunks.
    const std::string size = bigEndian ? Be32(chunks.size() + 4) : Le32(chunks.size() + 4);
    return bigEndian ? "FORM" + size + "AIFF" + chunks : "RIFF" + size + "WAVE" + chunks;
}

bool Fits(const std::string& file, const Id3v2Places& places) {
    TagLib::ByteVector bytes(file.data(), static_cast<unsigned int>(file.size()));
    TagLib::ByteVectorStream stream(bytes);
    // An empty list of unfit tags counts as fitting, so a file with no tag found fits.
    const bool fits = UnfitId3v2Tags(stream, places).empty();
    EXPECT_EQ(stream.tell(), 0) << "the stream is left where TagLib starts";
    return fits;
}

TEST(Id3v2TagCheck, FramesMustFitAndChaptersNestShallow) {
    // A chapter whose times hold 0xFF: read without undoing the
    // unsynchronisation, the frames it holds would start a byte late.
    const auto ffChapter = [](const std::string& held, int version, char flags) {
        return Frame("CHAP", std::string("c\0\xFF", 3) + std::string(15, '\0') + held, version,
                     flags);
    };
    // Five chapters, each holding the next, reused in WAV, AIFF and junk-prefixed files so that
    // only the place changes.
    const std::string deep = Tag(Nested("CHAP", 5));
    Id3v2Places mpeg, wav, aiff;
    // Each flag turns on one place to look; cases given {} find a tag only at the file's start.
    mpeg.mpeg = true;
    wav.wavChunks = true;
    aiff.aiffChunks = true;
    // Tag flag 0x80 marks unsynchronisation, 0x40 an extended header and 0x10 a footer, so 0x50
    // sets both of the last two. The extended header here is its syncsafe size 6, a flag byte
    // count of 1 and a zero flag byte.
    const struct {
        const char* what;
        std::string file;
        Id3v2Places places;
        // True when every frame fits and no chapter nesting is five deep: four levels fit and five
        // fail, for CHAP or CTOC and in either version. A lowercase frame id ends the frames, so
        // the bytes after it are not checked.
        bool fits;
    } cases[] = {
        {"a title and padding", Tag(Title(), 4, 0, 100), {}, true},
        {"ID3v2.2", Tag("TT2" + std::string("\0\0\2\0x", 5), 2), {}, true},
        {"ID3v2.3", Tag(Title(3) + Frame("TPE1", std::string("\0a", 2), 3), 3), {}, true},
        {"chapters as podcasts nest them",
         Tag(Nested("CTOC", 2) + Nested("CHAP", 1) + Nested("CHAP", 1)),
         {},
         true},
        {"four nested chapters", Tag(Nested("CHAP", 4)), {}, true},
        {"five nested chapters", deep, {}, false},
        {"five nested tables of contents", Tag(Nested("CTOC", 5)), {}, false},
        {"five nested, ID3v2.3", Tag(Nested("CHAP", 5, 3), 3), {}, false},
        {"chapters, unsynchronised ID3v2.3",
         Tag(Unsynchronised(ffChapter(Nested("CHAP", 3, 3), 3, 0)), 3, '\x80'),
         {},
         true},
        {"five nested, unsynchronised ID3v2.3",
         Tag(Unsynchronised(ffChapter(Nested("CHAP", 4, 3), 3, 0)), 3, '\x80'),
         {},
         false},
        {"five nested behind an extended header",
         Tag(Syncsafe(6) + std::string("\1\0", 2) + Nested("CHAP", 5), 4, '\x40'),
         {},
         false},
        {"extended header and footer",
         Tag(Syncsafe(6) + std::string("\1\0", 2) + Title() + std::string(30, '\0'), 4, '\x50'),
         {},
         true},
        {"frame running into the footer",
         Tag(Frame("TIT2", std::string(8, 'x')), 4, '\x10'),
         {},
         false},
        {"frame past the tag", Tag(Frame("TIT2", std::string(40, 'x')).substr(0, 30)), {}, false},
        {"frame past its chapter",
         Tag(Frame("CHAP", std::string("c\0", 2) + std::string(16, '\0') +
                               Frame("TIT2", std::string(40, 'x')).substr(0, 30))),
         {},
         false},
        {"compressed chapter", Tag(Frame("CHAP", std::string(30, '\0'), 4, '\x09')), {}, false},
        {"encrypted chapter, left unread by TagLib",
         Tag(Frame("CHAP", std::string(30, '\0'), 4, '\x04')),
         {},
         true},
        {"invalid frame id ends the frames",
         Tag(Title() + "tit2" + std::string(50, 'x')),
         {},
         true},
        {"deep chapters in a WAV's id3 chunk", Riff(deep, false), wav, false},
        {"deep chapters in an AIFF's ID3 chunk", Riff(deep, true), aiff, false},
        {"a WAV's chunks, not read as one", Riff(deep, false), {}, true},
        {"deep chapters behind junk, read as MPEG", std::string(3000, 'x') + deep, mpeg, false},
        {"deep chapters behind junk, not MPEG", std::string(3000, 'x') + deep, {}, true},
        {"no tag at all", std::string(64, 'x'), mpeg, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fits(c.file, c.places), c.fits) << c.what;
}

// ID3v2.4 undoes the unsynchronisation frame by frame, a chapter's and then
// each frame's it holds.
TEST(Id3v2TagCheck, FramesUnsynchronisedOneByOne) {
    // Each level sets frame flag 0x02 and unsynchronises its whole body, inner frames included, so
    // an inner chapter's 0xFF is escaped again by every enclosing level and each level must be
    // undone in turn.
    const auto chapters = [](int depth) {
        std::string frames = Title();
        for (int i = 0; i < depth; ++i)
            frames = Frame(
                "CHAP", Unsynchronised(std::string("c\0\xFF", 3) + std::string(15, '\0') + frames),
                4, '\x02');
        return Tag(frames);
    };
    // Four levels fit and five do not, the same limit as without unsynchronisation.
    EXPECT_TRUE(Fits(chapters(4), {}));
    EXPECT_FALSE(Fits(chapters(5), {}));
}

} // namespace
