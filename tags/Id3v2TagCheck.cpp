#include "tags/Id3v2TagCheck.h"

// Before mpegheader.h, which uses TagLib's macros without including them.
#include <taglib/tfile.h>

#include <taglib/mpegheader.h>
#include <taglib/tiostream.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

// The walk reads a tag as TagLib 1.13 does, quirks included (the sizes it
// takes for syncsafe ones, where it stops), so that what it passes is what
// TagLib will read.

namespace {

using Bytes = std::span<const unsigned char>;

// A table of contents, a sub-table, a chapter, and room for one more.
constexpr int kDeepestChapters = 4;
constexpr size_t kTagHead = 10;
constexpr size_t kNone = std::numeric_limits<size_t>::max();

Bytes Mid(Bytes bytes, size_t at, size_t length = kNone) {
    at = std::min(at, bytes.size());
    return bytes.subspan(at, std::min(length, bytes.size() - at));
}

// Big-endian; missing bytes count as zeros after the present ones.
uint32_t Be(Bytes bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value << 8 | (i < bytes.size() ? bytes[i] : 0);
    return value;
}

// As TagLib reads a syncsafe number: a byte with its top bit set makes it
// a plain one.
uint32_t Syncsafe(Bytes bytes) {
    bytes = bytes.first(std::min<size_t>(bytes.size(), 4));
    uint32_t value = 0;
    for (const unsigned char byte : bytes) {
        if (byte & 0x80)
            return Be(bytes, 4);
        value = value << 7 | byte;
    }
    return value;
}

bool IdChar(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsFrameId(Bytes id) { return id.size() == 4 && std::all_of(id.begin(), id.end(), IdChar); }

// Unsynchronisation undone: the zero after each 0xFF dropped.
std::vector<unsigned char> Resynchronised(Bytes bytes) {
    std::vector<unsigned char> out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i + 1 < bytes.size()) {
        out.push_back(bytes[i]);
        ++i;
        if (bytes[i - 1] == 0xFF && bytes[i] == 0x00)
            ++i;
    }
    if (i < bytes.size())
        out.push_back(bytes[i]);
    return out;
}

// After the NUL ending a string from `from`; an unended string is read as
// empty, and nothing is passed.
size_t AfterString(Bytes bytes, size_t from) {
    if (from >= bytes.size())
        return from;
    const void* nul = std::memchr(bytes.data() + from, 0, bytes.size() - from);
    return nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - bytes.data()) + 1
               : from;
}

// Where the frames a chapter holds start: after its element id and times
// (CHAP), or its element id, flags and child ids (CTOC). kNone: none.
size_t HeldFrom(Bytes field, bool contents) {
    if (field.size() < (contents ? 6u : 18u))
        return kNone;
    size_t at = AfterString(field, 0);
    if (!contents)
        return at + 16;
    ++at; // flags
    const unsigned children = at < field.size() ? field[at] : 0;
    ++at;
    for (unsigned i = 0; i < children; ++i)
        at = AfterString(field, at);
    return at;
}

class FrameWalk {
  public:
    FrameWalk(unsigned version, bool unsynchronised)
        : version(version), unsynchronised(unsynchronised), head(version <= 2 ? 6 : 10) {}

    // The frames of a tag's body (unsynchronisation of ID3v2.3 and older
    // already undone).
    bool TagFits(Bytes data, bool extendedHeader, bool footer) const {
        size_t at = 0;
        size_t length = data.size();
        if (extendedHeader) {
            const uint32_t size = Syncsafe(Mid(data, 0, 4));
            // TagLib moves the start and shortens the length both.
            if (size <= data.size()) {
                at += size;
                length -= size;
            }
        }
        size_t room = data.size();
        if (footer && length >= kTagHead) {
            length -= kTagHead;
            room -= kTagHead;
        }
        const size_t last = length >= head ? length - head : kNone;
        // A zero where a frame would start is the padding.
        while (at < last && at < data.size() && data[at] != 0) {
            size_t frameLength = 0;
            const Step step = Frame(data.subspan(at), room > at ? room - at : 0, 0, frameLength);
            if (step == Step::Refuse)
                return false;
            if (step == Step::End)
                break;
            at += frameLength;
        }
        return true;
    }

  private:
    enum class Step { Next, End, Refuse };

    // The frame at the start of `rest` (TagLib's view of it: every byte to
    // the end of what holds it), `room` of them its own at most.
    Step Frame(Bytes rest, size_t room, int depth, size_t& length) const {
        if (rest.size() < head)
            return Step::End;
        uint32_t size = 0;
        bool compressed = false, encrypted = false, frameUnsynchronised = false, dataLength = false;
        if (version <= 2) {
            size = Be(rest.subspan(3), 3);
        } else if (version == 3) {
            size = Be(rest.subspan(4), 4);
            compressed = rest[9] & 0x80;
            encrypted = rest[9] & 0x40;
        } else {
            size = Syncsafe(rest.subspan(4, 4));
            // iTunes writes plain sizes in ID3v2.4: TagLib takes the plain
            // reading where only that one lands on a frame.
            if (size > 127 && !IsFrameId(Mid(rest, static_cast<uint32_t>(size + 10), 4))) {
                const uint32_t plain = Be(rest.subspan(4), 4);
                if (IsFrameId(Mid(rest, static_cast<uint32_t>(plain + 10), 4)))
                    size = plain;
            }
            compressed = rest[9] & 0x08;
            encrypted = rest[9] & 0x04;
            frameUnsynchronised = rest[9] & 0x02;
            dataLength = rest[9] & 0x01;
        }
        // iTunes puts three-letter frames into ID3v2.3, ended by a zero.
        const size_t idLength = version <= 2 || (version == 3 && rest[3] == 0) ? 3 : 4;
        if (size <= (dataLength ? 4u : 0u) ||
            !std::all_of(rest.begin(), rest.begin() + idLength, IdChar))
            return Step::End; // no frame: TagLib reads no further
        if (head + size > room)
            return Step::Refuse;
        length = head + size;
        const bool contents = std::memcmp(rest.data(), "CTOC", 4) == 0;
        if (idLength != 4 || (!contents && std::memcmp(rest.data(), "CHAP", 4) != 0) || encrypted)
            return Step::Next; // holds no frames (TagLib keeps an encrypted one unread)
        // TagLib inflates a compressed chapter and reads the frames in it:
        // unseen here, and real files do not compress chapters.
        if (compressed || depth + 1 > kDeepestChapters)
            return Step::Refuse;
        std::vector<unsigned char> decoded;
        Bytes frame = rest;
        if (version > 3 && (unsynchronised || frameUnsynchronised)) {
            decoded.assign(rest.begin(), rest.begin() + head);
            const std::vector<unsigned char> body = Resynchronised(rest.subspan(head, size));
            decoded.insert(decoded.end(), body.begin(), body.end());
            frame = decoded;
        }
        size_t fieldAt = head;
        size_t fieldLength = size;
        if (dataLength) {
            fieldLength = Syncsafe(Mid(frame, head, 4));
            fieldAt += 4;
            // TagLib would read the frames after this one as held by it.
            if (fieldAt + fieldLength > head + size)
                return Step::Refuse;
        }
        const Bytes field = Mid(frame, fieldAt, fieldLength);
        return HeldFit(field, HeldFrom(field, contents), depth + 1) ? Step::Next : Step::Refuse;
    }

    // The frames a chapter holds, from `from` of its fields.
    bool HeldFit(Bytes field, size_t from, int depth) const {
        if (from > field.size() || field.size() - from < head)
            return true;
        const size_t last = field.size() - from - head;
        for (size_t at = 0; at < last;) {
            const Bytes rest = Mid(field, from + at);
            size_t length = 0;
            const Step step = Frame(rest, rest.size(), depth, length);
            if (step == Step::Refuse)
                return false;
            if (step == Step::End)
                break;
            at += length;
        }
        return true;
    }

    const unsigned version;
    const bool unsynchronised;
    const size_t head;
};

// The tag TagLib reads at `offset`: its header, then the bytes it states.
void CheckTagAt(TagLib::IOStream& stream, long long offset, std::vector<Id3v2Body>& unfit) {
    stream.seek(static_cast<long>(offset));
    const TagLib::ByteVector header = stream.readBlock(kTagHead);
    if (header.size() < kTagHead)
        return;
    const Bytes head(reinterpret_cast<const unsigned char*>(header.data()), kTagHead);
    // TagLib reads nothing of a tag whose size is not syncsafe.
    if (std::any_of(head.begin() + 6, head.end(), [](unsigned char b) { return b & 0x80; }))
        return;
    const uint32_t size = Syncsafe(head.subspan(6));
    if (size == 0)
        return;
    const TagLib::ByteVector read = stream.readBlock(size);
    Bytes body(reinterpret_cast<const unsigned char*>(read.data()), read.size());
    const unsigned version = head[3];
    const bool unsynchronised = head[5] & 0x80;
    std::vector<unsigned char> decoded;
    if (unsynchronised && version <= 3) {
        decoded = Resynchronised(body);
        body = decoded;
    }
    if (!FrameWalk(version, unsynchronised).TagFits(body, head[5] & 0x40, head[5] & 0x10))
        unfit.push_back({offset + static_cast<long long>(kTagHead),
                         offset + static_cast<long long>(kTagHead + size)});
}

// The stream as a file of no kind: what TagLib's MPEG frame header reads.
class PlainFile final : public TagLib::File {
  public:
    explicit PlainFile(TagLib::IOStream* stream) : File(stream) {}
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }
    static unsigned int Block() { return bufferSize(); }
};

// Where TagLib's MPEG reading takes its ID3v2 tag from: the start, else the
// first "ID3" before a valid frame; -1 for none.
long long MpegTagOffset(TagLib::IOStream& stream) {
    PlainFile file(&stream);
    if (!file.isValid())
        return -1;
    if (TagLib::MPEG::Header(&file, 0, true).isValid())
        return -1;
    unsigned char sync[2] = {};
    unsigned char id[3] = {};
    for (long position = 0;; position += static_cast<long>(PlainFile::Block())) {
        file.seek(position);
        const TagLib::ByteVector buffer = file.readBlock(PlainFile::Block());
        if (buffer.isEmpty())
            return -1;
        for (unsigned int i = 0; i < buffer.size(); ++i) {
            const auto byte = static_cast<unsigned char>(buffer[i]);
            sync[0] = sync[1];
            sync[1] = byte;
            if (sync[0] == 0xFF && sync[1] != 0xFF && (sync[1] & 0xE0) == 0xE0 &&
                TagLib::MPEG::Header(&file, position + static_cast<long>(i) - 1, true).isValid())
                return -1;
            id[0] = id[1];
            id[1] = id[2];
            id[2] = byte;
            if (std::memcmp(id, "ID3", 3) == 0)
                return position + i - 2;
        }
    }
}

bool IsChunkName(const TagLib::ByteVector& name) {
    return name.size() == 4 && std::all_of(name.begin(), name.end(), [](char c) {
               return static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 127;
           });
}

// Where the first "ID3 " chunk's data starts, as TagLib's RIFF reading walks
// the chunks; -1 for none.
long long Id3ChunkOffset(TagLib::IOStream& stream, bool bigEndian) {
    const long long fileLength = stream.length();
    long long offset = 12;
    while (offset + 8 <= fileLength) {
        stream.seek(static_cast<long>(offset));
        const TagLib::ByteVector head = stream.readBlock(8);
        const TagLib::ByteVector name = head.mid(0, 4);
        if (head.size() < 8 || !IsChunkName(name))
            break;
        const long long data = offset + 8;
        const long long size = head.toUInt(4, bigEndian);
        if (data + size > fileLength)
            break;
        if (name == "ID3 " || name == "id3 ")
            return data;
        offset = data + size;
        if (offset & 1) {
            stream.seek(static_cast<long>(offset));
            const TagLib::ByteVector pad = stream.readBlock(5);
            if (!pad.isEmpty() && (pad[0] == 0 || IsChunkName(pad.mid(1, 4))))
                ++offset;
        }
    }
    return -1;
}

} // namespace

std::vector<Id3v2Body> UnfitId3v2Tags(TagLib::IOStream& stream, const Id3v2Places& places) {
    std::vector<long long> offsets;
    stream.seek(0);
    if (stream.readBlock(3) == "ID3")
        offsets.push_back(0);
    else if (places.mpeg)
        offsets.push_back(MpegTagOffset(stream));
    if (places.wavChunks)
        offsets.push_back(Id3ChunkOffset(stream, false));
    if (places.aiffChunks)
        offsets.push_back(Id3ChunkOffset(stream, true));
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    std::vector<Id3v2Body> unfit;
    for (const long long offset : offsets)
        if (offset >= 0)
            CheckTagAt(stream, offset, unfit);
    stream.seek(0);
    return unfit;
}
