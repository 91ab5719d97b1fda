#include "tags/TagWriter.h"

#include <cstdint>

namespace {

// Where a container keeps its tags, as its writer writes them, and the most
// each place holds: the largest value of its length field. The bytes a
// field or the picture takes beside its value are counted generously,
// except a FLAC picture's, which are exact.
struct TagRoom {
    TagContainer container;
    const char* place;
    uint64_t most;          // one field's or the picture's place
    uint64_t mostTogether;  // the place the fields (and the picture) share
    uint64_t taken;         // of that, what the container itself puts there
    bool coverShares;       // the picture is in the shared place too
    uint64_t fieldHead;     // bytes a field takes beside its value
    unsigned unit;          // bytes a UTF-8 byte may become (2: UTF-16)
    uint64_t pictureHead;   // bytes the picture takes beside its data and MIME type
    bool base64 = false;    // the picture is written as base64 text
    uint64_t mostField = 0; // a field's place, where less than the picture's (ASF's)
};

constexpr uint64_t kFlacBlock = (uint64_t{1} << 24) - 4;
constexpr uint64_t k28Bits = (uint64_t{1} << 28) - 1;
constexpr uint64_t k31Bits = (uint64_t{1} << 31) - 1; // readers take the 32-bit lengths as signed
constexpr uint64_t k32Bits = (uint64_t{1} << 32) - 1;
constexpr uint64_t kMiB = uint64_t{1} << 20;

constexpr TagRoom kRooms[] = {
    // A Vorbis comment block (the vendor string in front) and picture
    // blocks of their own; a picture block has eight 32-bit fields.
    // libFLAC writes a block and its 4-byte header through a buffer of
    // 16 MiB at most.
    {TagContainer::Flac, "a FLAC metadata block", kFlacBlock, kFlacBlock, 4096, false, 32, 1, 32},
    // One comment packet, the picture in it as a FLAC picture block in
    // base64 behind its length and "METADATA_BLOCK_PICTURE=".
    {TagContainer::VorbisComment, "an Ogg comment", k31Bits, k31Bits, 4096, true, 32, 1, 27, true},
    {TagContainer::OpusComment, "an Ogg comment", k31Bits, k31Bits, 4096, true, 32, 1, 27, true},
    // A tag's and a frame's size are syncsafe, 28 bits; TagLib pads by a
    // MiB at most.
    {TagContainer::Id3v2, "an ID3v2 tag", k28Bits, k28Bits, kMiB + 10, true, 16, 2, 14},
    {TagContainer::RiffWav, "an ID3v2 tag", k28Bits, k28Bits, kMiB + 10, true, 16, 2, 14},
    // 32-bit atoms up to the movie atom, which holds the sample tables too.
    {TagContainer::Mp4, "an MP4 atom", k32Bits, k32Bits, 256 * kMiB, true, 96, 1, 24},
    // A field's value has a 16-bit length, in the Content Description or
    // the Extended Content Description; a picture beyond that goes to the
    // Metadata Library (32-bit lengths) inside the Header Extension (32-bit
    // size).
    {TagContainer::Asf, "an ASF header", k32Bits, k32Bits, kMiB, true, 64, 2, 16, false, 0xFFFF},
};

const TagRoom* RoomOf(TagContainer container) {
    for (const TagRoom& room : kRooms)
        if (room.container == container)
            return &room;
    return nullptr;
}

uint64_t FieldBytes(const TagRoom& room, const std::string& value) {
    return room.fieldHead + uint64_t{room.unit} * value.size();
}

uint64_t PictureBytes(const TagRoom& room, const TagPicture& picture) {
    if (room.base64) {
        const uint64_t block = 32 + picture.mime.size() + picture.data.size();
        return room.pictureHead + (block + 2) / 3 * 4;
    }
    return room.pictureHead + uint64_t{room.unit} * picture.mime.size() + picture.data.size();
}

} // namespace

TagsLeftOut LeaveOutWhatDoesNotFit(TagContainer container, TagSet& tags) {
    TagsLeftOut left;
    const TagRoom* room = RoomOf(container);
    if (!room)
        return left;
    left.place = room->place;
    uint64_t together = room->taken;
    for (const std::string& field : TagFields()) {
        const auto found = tags.fields.find(field);
        if (found == tags.fields.end())
            continue;
        const uint64_t bytes = FieldBytes(*room, found->second);
        if (bytes > (room->mostField != 0 ? room->mostField : room->most) ||
            together + bytes > room->mostTogether) {
            left.names.push_back(field);
            tags.fields.erase(found);
        } else {
            together += bytes;
        }
    }
    if (tags.cover) {
        const uint64_t bytes = PictureBytes(*room, *tags.cover);
        if (bytes > room->most || (room->coverShares && together + bytes > room->mostTogether)) {
            left.names.push_back("cover");
            tags.cover.reset();
        }
    }
    return left;
}
