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

bool WriteTags(const std::string& path, TagContainer container, const TagSet& tags) {
    namespace fs = std::filesystem;
    std::error_code error;
    // A device or a pipe has no place for tags; it keeps the sound alone.
    if (container == TagContainer::None || tags.Empty() || !fs::is_regular_file(path, error))
        return true;
    taglib_fields::UseUtf8Info();
    // Tags usually go in front of the sound, so saving moves all of it: a
    // failure part way would leave neither. A copy beside the file gets the
    // tagged bytes and then takes the file's place whole.
    TagLib::ByteVector bytes;
    if (!Tagged(path, container, tags, bytes))
        return false;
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
