#include "tags/TagWriter.h"

#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <system_error>

#include "tags/TagLibFields.h"

namespace {

// Where a container keeps its tags, as TagLib writes them, and the most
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
    uint64_t mostShort = 0; // ASF's title, artist and comment: 16-bit lengths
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
    // Large values go to the Metadata Library (32-bit lengths) inside the
    // Header Extension (32-bit size); the Content Description's strings
    // have 16-bit lengths.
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

std::unique_ptr<TagLib::File> OpenAs(TagLib::IOStream* stream, TagContainer container) {
    auto* frames = TagLib::ID3v2::FrameFactory::instance();
    switch (container) {
    case TagContainer::Id3v2:
        return std::make_unique<TagLib::MPEG::File>(stream, frames, false);
    case TagContainer::VorbisComment:
        return std::make_unique<TagLib::Ogg::Vorbis::File>(stream, false);
    case TagContainer::OpusComment:
        return std::make_unique<TagLib::Ogg::Opus::File>(stream, false);
    case TagContainer::Flac:
        return std::make_unique<TagLib::FLAC::File>(stream, frames, false);
    case TagContainer::Mp4:
        return std::make_unique<TagLib::MP4::File>(stream, false);
    case TagContainer::Asf:
        return std::make_unique<TagLib::ASF::File>(stream, false);
    case TagContainer::RiffWav:
        return std::make_unique<TagLib::RIFF::WAV::File>(stream, false);
    case TagContainer::None:
        break;
    }
    return nullptr;
}

bool Save(TagLib::File& file, TagContainer container) {
    // ID3v2.4 alone: UTF-8 text, and no ID3v1 that would mangle it.
    if (container == TagContainer::Id3v2)
        return static_cast<TagLib::MPEG::File&>(file).save(
            TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
    // An ID3v2 chunk alone: INFO holds neither album artist, disc, composer,
    // lyrics nor a picture, and FFmpeg reads the ID3v2 chunk only when there
    // is no INFO list.
    if (container == TagContainer::RiffWav)
        return static_cast<TagLib::RIFF::WAV::File&>(file).save(
            TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
    return file.save();
}

// The file's bytes with the tags in, or false. TagLib writes into memory
// here: its own file writes go unchecked, and a full disk part way through
// would pass for a tagged file.
bool Tagged(const std::string& path, TagContainer container, const TagSet& tags,
            TagLib::ByteVector& out) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // TagLib counts a file's bytes in an unsigned int.
    if (in.bad() || bytes.size() > 0xFFFF0000u)
        return false;
    try {
        TagLib::ByteVectorStream stream(
            TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
        std::string().swap(bytes);
        {
            const std::unique_ptr<TagLib::File> file = OpenAs(&stream, container);
            if (!file || !file->isValid())
                return false;
            file->setProperties(taglib_fields::PropertiesFrom(tags));
            if (tags.cover)
                taglib_fields::SetCover(*file, *tags.cover);
            if (!Save(*file, container))
                return false;
        }
        out = *stream.data();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool WriteWhole(const std::filesystem::path& path, const TagLib::ByteVector& data) {
    FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file)
        return false;
    const bool written =
        data.isEmpty() || std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && written;
}

// A name beside the file for its tagged copy.
std::filesystem::path CopyName(const std::filesystem::path& path) {
    std::random_device random;
    return path.string() + ".tagging-" + std::to_string(random());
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
        const bool isShort =
            room->mostShort != 0 && (field == "title" || field == "artist" || field == "comment");
        if (bytes > (isShort ? room->mostShort : room->most) ||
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

bool WriteTags(const std::string& path, TagContainer container, const TagSet& chosen) {
    namespace fs = std::filesystem;
    std::error_code error;
    // A device or a pipe has no place for tags; it keeps the sound alone.
    if (container == TagContainer::None || chosen.Empty() || !fs::is_regular_file(path, error))
        return true;
    TagSet tags = chosen;
    LeaveOutWhatDoesNotFit(container, tags);
    if (tags.Empty())
        return true;
    taglib_fields::UseUtf8Info();
    // Tags usually go in front of the sound, so saving moves all of it: a
    // failure part way would leave neither. A copy beside the file gets the
    // tagged bytes and then takes the file's place whole.
    TagLib::ByteVector bytes;
    if (!Tagged(path, container, tags, bytes))
        return false;
    // A file without a name yet (the command's new output, reached through
    // its descriptor) is no one else's until whole: it is rewritten where
    // it is, and a failure discards it anyway. So is a file of several
    // names, which a copy taking its place would part.
    const uintmax_t names = fs::hard_link_count(path, error);
    if (fs::path(path).parent_path() == "/proc/self/fd" || (!error && names > 1))
        return WriteWhole(path, bytes);
    const fs::path copy = CopyName(path);
    if (WriteWhole(copy, bytes)) {
        fs::permissions(copy, fs::status(path, error).permissions(), error);
        fs::rename(copy, path, error);
        if (!error)
            return true;
    }
    fs::remove(copy, error);
    return false;
}
