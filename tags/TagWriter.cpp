#include "tags/TagWriter.h"

#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "tags/TagLibFields.h"

namespace {

std::unique_ptr<TagLib::File> OpenAs(const char* path, TagContainer container) {
    switch (container) {
    case TagContainer::Id3v2:
        return std::make_unique<TagLib::MPEG::File>(path, false);
    case TagContainer::VorbisComment:
        return std::make_unique<TagLib::Ogg::Vorbis::File>(path, false);
    case TagContainer::OpusComment:
        return std::make_unique<TagLib::Ogg::Opus::File>(path, false);
    case TagContainer::Flac:
        return std::make_unique<TagLib::FLAC::File>(path, false);
    case TagContainer::Mp4:
        return std::make_unique<TagLib::MP4::File>(path, false);
    case TagContainer::Asf:
        return std::make_unique<TagLib::ASF::File>(path, false);
    case TagContainer::RiffWav:
        return std::make_unique<TagLib::RIFF::WAV::File>(path, false);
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

bool TagInPlace(const std::string& path, TagContainer container, const TagSet& tags) {
    try {
        const std::unique_ptr<TagLib::File> file = OpenAs(path.c_str(), container);
        if (!file || !file->isValid() || file->readOnly())
            return false;
        file->setProperties(taglib_fields::PropertiesFrom(tags));
        if (tags.cover)
            taglib_fields::SetCover(*file, *tags.cover);
        return Save(*file, container);
    } catch (const std::exception&) {
        return false;
    }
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
    // failure part way (a full disk) would leave neither. The copy is tagged
    // and then takes the file's place whole.
    const fs::path copy = CopyName(path);
    const bool tagged = fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error) &&
                        TagInPlace(copy.string(), container, tags);
    if (tagged) {
        fs::rename(copy, path, error);
        if (!error)
            return true;
    }
    fs::remove(copy, error);
    return false;
}
