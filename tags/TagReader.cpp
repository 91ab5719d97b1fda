#include "tags/TagReader.h"

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "codecs/aac/AacHeaderInfo.h"
#include "codecs/aac/Mp4Reader.h"
#include "decoders/Mp3HeaderScan.h"
#include "engine/FileStream.h"
#include "platform/FileAccess.h"
#include "platform/WideText.h"
#include "tags/AsfHeaderCheck.h"
#include "tags/FfmpegFacts.h"
#include "tags/Id3v2TagCheck.h"
#include "tags/TagLibFields.h"

namespace {

// Where DescribeFile reads: the file by its name, or the file a descriptor
// has open (a job's decoder's, so that the input is opened once), whose
// shared position is put back as it was found.
class FileSource {
  public:
    FileSource(const std::string& path, int descriptor)
        : path(path), descriptor(descriptor),
          position(descriptor >= 0 ? platform::DescriptorPosition(descriptor) : -1) {}
    ~FileSource() {
        if (position >= 0)
            platform::SetDescriptorPosition(descriptor, position);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    const std::string& Path() const { return path; }
    // A stream of the file from its start.
    platform::FileStream Open() const {
        const int opened = OpenDescriptor();
        platform::FileStream file(opened >= 0 ? ::fdopen(opened, "rb") : nullptr);
        if (!file && opened >= 0)
            platform::CloseDescriptor(opened);
        if (file && fseeko(file.get(), 0, SEEK_SET) != 0)
            return platform::FileStream(nullptr);
        return file;
    }
    std::unique_ptr<TagLib::FileStream> OpenForTagLib() const {
#ifdef _WIN32
        // TagLib's names are wide there; whether it takes a descriptor
        // depends on its version.
        if (position < 0) {
            const std::u16string wide =
                platform::NarrowToWide(path, platform::Unconvertible::Escape);
            return std::make_unique<TagLib::FileStream>(
                std::wstring(wide.begin(), wide.end()).c_str(), true);
        }
#endif
        // TagLib closes what it is given.
        auto stream = std::make_unique<TagLib::FileStream>(OpenDescriptor(), true);
        if (stream->isOpen())
            stream->seek(0);
        return stream;
    }

  private:
    // A descriptor of its own for each reader. By name as the platform opens
    // files: by the wide name on Windows, where the narrow calls take the
    // code page's names and ours are UTF-8.
    int OpenDescriptor() const {
        return position < 0 ? platform::OpenRegularFileForReading(path)
                            : platform::DuplicateDescriptor(descriptor);
    }

    const std::string& path;
    const int descriptor;
    const int64_t position; // -1: read by name
};

std::string AsfCodec(const TagLib::ASF::Properties* properties) {
    if (!properties)
        return {};
    switch (properties->codec()) {
    case TagLib::ASF::Properties::WMA1:
        return "wmav1";
    case TagLib::ASF::Properties::WMA2:
        return "wmav2";
    case TagLib::ASF::Properties::WMA9Pro:
        return "wmapro";
    case TagLib::ASF::Properties::WMA9Lossless:
        return "wmalossless";
    default:
        return {};
    }
}

std::string WavCodec(const TagLib::RIFF::WAV::Properties* properties) {
    if (!properties)
        return {};
    const int bits = properties->bitsPerSample();
    switch (properties->format()) {
    case 1:
        return bits == 8 ? "pcm_u8" : "pcm_s" + std::to_string(bits) + "le";
    case 3:
        return "pcm_f" + std::to_string(bits) + "le";
    case 2:
        return "adpcm_ms";
    case 6:
        return "pcm_alaw";
    case 7:
        return "pcm_mulaw";
    case 0x11:
        return "adpcm_ima_wav";
    default:
        return {};
    }
}

// The wave of an SMAF file's first audio track, by FFmpeg's name for its
// coding: the wave type byte's format, and its base bit for the width.
std::string MmfCodec(const FileSource& source) {
    const platform::FileStream file = source.Open();
    unsigned char head[512] = {};
    const size_t got = file ? std::fread(head, 1, sizeof head, file.get()) : 0;
    for (size_t at = 8; at + 12 <= got;) {
        const uint32_t size = uint32_t{head[at + 4]} << 24 | uint32_t{head[at + 5]} << 16 |
                              uint32_t{head[at + 6]} << 8 | head[at + 7];
        if (std::memcmp(head + at, "ATR", 3) == 0) {
            const unsigned format = head[at + 10] >> 4 & 7, baseBit = head[at + 11];
            if (format == 1)
                return "adpcm_yamaha";
            if (format == 0 && baseBit == 3)
                return "pcm_s16be";
            return {};
        }
        if (size > got)
            break;
        at += 8 + size;
    }
    return {};
}

// What TagLib knows nothing of: told by the first bytes.
void DescribeByContent(const FileSource& source, FileFacts& facts) {
    unsigned char head[8] = {};
    size_t got = 0;
    if (const platform::FileStream file = source.Open())
        got = std::fread(head, 1, sizeof head, file.get());
    if (got >= 6 && std::memcmp(head, "#!AMR\n", 6) == 0) {
        facts.container = "amr";
        facts.codec = "amr_nb";
    } else if (got >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0) {
        facts.container = "aac";
        facts.codec = "aac";
    } else if (got >= 4 && std::memcmp(head, "MMMD", 4) == 0) {
        facts.container = "mmf";
        facts.codec = MmfCodec(source);
    }
}

void ReadMp3Header(const FileSource& source, FileFacts& facts) {
    const platform::FileStream file = source.Open();
    if (!file)
        return;
    Mp3HeaderScan scan;
    scan.lameTag = true; // asks for the encoder's delay and padding too
    if (ScanMp3Header(file.get(), scan)) {
        facts.soundBytes = static_cast<int64_t>(scan.fileSize - scan.audioStart);
        if (scan.lameTag) {
            facts.encoderDelay = scan.encoderDelay;
            facts.encoderPadding = scan.encoderPadding;
        }
        // As FFmpeg reckons the average: the bytes over the samples the
        // header counts, less the encoder's delay and padding. Layer III has
        // 1152 samples a frame in MPEG-1 (32 kHz and up), 576 below. A tag
        // whose stream does not end where it says (files joined end to end,
        // a cut file) counts other frames than the file's: then the bytes
        // over the decoder's duration.
        const bool tagCounts = scan.tagBytes == 0 || Mp3EndsWhereTagSays(file.get(), scan);
        const uint64_t frames = !tagCounts ? 0
                                : scan.frameCount != 0 && scan.frameCount != 0xFFFFFFFFu
                                    ? scan.frameCount
                                    : (scan.lameTag ? scan.tagFrames : 0);
        const uint64_t trimmed = uint64_t{scan.encoderDelay} + scan.encoderPadding;
        const uint64_t samples = frames * (scan.format.nSamplesPerSec >= 32000 ? 1152 : 576);
        if (samples > trimmed)
            facts.bitRate = static_cast<int64_t>(static_cast<uint64_t>(*facts.soundBytes) * 8 *
                                                 scan.format.nSamplesPerSec / (samples - trimmed));
    }
}

// iTunes' " 00000000 00000840 000001C0 ...": the second word is the
// delay, the third the padding, both in hex.
void ReadItunSmpb(TagLib::MP4::File& file, FileFacts& facts) {
    TagLib::MP4::Tag* tag = file.tag();
    const char* key = "----:com.apple.iTunes:iTunSMPB";
    if (!tag || !tag->contains(key))
        return;
    const TagLib::StringList words = tag->item(key).toStringList();
    if (words.isEmpty())
        return;
    unsigned zero = 0, delay = 0, padding = 0;
    if (std::sscanf(words.front().toCString(), " %x %x %x", &zero, &delay, &padding) == 3) {
        facts.encoderDelay = delay;
        facts.encoderPadding = padding;
    }
}

class FileBytes final : public Mp4ByteSource {
  public:
    explicit FileBytes(FILE* file) : file(file) {}
    size_t Read(uint8_t* into, size_t length) override { return std::fread(into, 1, length, file); }
    bool Seek(uint64_t position) override {
        return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
    }
    int64_t Size() override { return StreamSize(file); }

  private:
    FILE* file;
};

// What most MP4 writers (FFmpeg's among them) state instead of iTunSMPB:
// the edit list skips the priming and ends before the padding.
void ReadEditList(const FileSource& source, int sampleRate, FileFacts& facts) {
    const platform::FileStream file = source.Open();
    if (!file || sampleRate <= 0)
        return;
    FileBytes bytes(file.get());
    const std::unique_ptr<Mp4Reader> reader = Mp4Reader::OpenRead(bytes);
    if (!reader)
        return;
    for (uint32_t track = 0; track < reader->GetTrackCount(); ++track) {
        const uint64_t timeScale = reader->GetTimeScale(track);
        const AacConfig config = ReadAacConfig(reader->GetDecoderConfig(track));
        if (config.coreRate == 0 || timeScale == 0)
            continue;
        const Mp4Presentation shown = reader->GetPresentation(track);
        if (shown.skip == 0 && shown.length == 0)
            return;
        const auto samples = [&](uint64_t units) {
            return static_cast<uint32_t>(units * static_cast<uint64_t>(sampleRate) / timeScale);
        };
        facts.encoderDelay = samples(shown.skip);
        // What the frames decode to (1024 samples each at the core rate),
        // not the sample table's sum: writers shorten its last entry.
        const uint64_t decoded =
            uint64_t{reader->GetSampleCount(track)} * 1024 * timeScale / config.coreRate;
        if (shown.length != 0 && decoded >= shown.skip + shown.length)
            facts.encoderPadding = samples(decoded - shown.skip - shown.length);
        return;
    }
}

void DescribeType(TagLib::File& file, const FileSource& source, FileFacts& facts) {
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file)) {
        facts.container = "mp3";
        const auto* properties = mpeg->audioProperties();
        const int layer = properties ? properties->layer() : 3;
        facts.codec = layer == 3 ? "mp3" : "mp" + std::to_string(layer);
        ReadMp3Header(source, facts);
    } else if (dynamic_cast<TagLib::Ogg::Vorbis::File*>(&file)) {
        facts.container = "ogg";
        facts.codec = "vorbis";
    } else if (dynamic_cast<TagLib::Ogg::Opus::File*>(&file)) {
        facts.container = "ogg";
        facts.codec = "opus";
    } else if (dynamic_cast<TagLib::FLAC::File*>(&file)) {
        facts.container = "flac";
        facts.codec = "flac";
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file)) {
        const auto* properties = mp4->audioProperties();
        facts.container = "mp4";
        facts.codec =
            properties && properties->codec() == TagLib::MP4::Properties::ALAC ? "alac" : "aac";
        ReadItunSmpb(*mp4, facts);
        if (!facts.encoderDelay)
            ReadEditList(source, properties ? properties->sampleRate() : 0, facts);
    } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(&file)) {
        facts.container = "asf";
        facts.codec = AsfCodec(asf->audioProperties());
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
        facts.container = "wav";
        facts.codec = WavCodec(wav->audioProperties());
    }
}

// The kinds TagLib reads, by the content, as the decoders choose, so that a
// WAV named .mp3 is described (and its tags read) as the WAV it is. MPEG
// comes last: its test looks for a frame anywhere in the first bytes.
enum class Kind { None, Wav, Asf, Mp4, Flac, Vorbis, Opus, Mpeg };

bool StartsWithEither(TagLib::IOStream& stream, const char* one, const char* other) {
    stream.seek(0);
    const TagLib::ByteVector head = stream.readBlock(4);
    stream.seek(0);
    return head.startsWith(one) || head.startsWith(other);
}

Kind KindByContent(TagLib::IOStream& stream) {
    using namespace TagLib;
    if (!stream.isOpen())
        return Kind::None;
    if (RIFF::WAV::File::isSupported(&stream))
        return Kind::Wav;
    if (ASF::File::isSupported(&stream))
        return Kind::Asf;
    if (MP4::File::isSupported(&stream))
        return Kind::Mp4;
    // TagLib looks for FLAC's mark anywhere in the first KiB, where a
    // Matroska file with FLAC inside has it too: it must begin the file,
    // or follow an ID3v2 tag there.
    if (FLAC::File::isSupported(&stream) && StartsWithEither(stream, "fLaC", "ID3"))
        return Kind::Flac;
    if (Ogg::Vorbis::File::isSupported(&stream))
        return Kind::Vorbis;
    if (Ogg::Opus::File::isSupported(&stream))
        return Kind::Opus;
    if (MPEG::File::isSupported(&stream))
        return Kind::Mpeg;
    return Kind::None;
}

std::unique_ptr<TagLib::File> OpenAs(Kind kind, TagLib::IOStream& stream) {
    using namespace TagLib;
    constexpr auto kStyle = AudioProperties::Fast;
    switch (kind) {
    case Kind::Wav:
        return std::make_unique<RIFF::WAV::File>(&stream, true, kStyle);
    case Kind::Asf:
        return std::make_unique<ASF::File>(&stream, true, kStyle);
    case Kind::Mp4:
        return std::make_unique<MP4::File>(&stream, true, kStyle);
    case Kind::Flac:
        return std::make_unique<FLAC::File>(&stream, ID3v2::FrameFactory::instance(), true, kStyle);
    case Kind::Vorbis:
        return std::make_unique<Ogg::Vorbis::File>(&stream, true, kStyle);
    case Kind::Opus:
        return std::make_unique<Ogg::Opus::File>(&stream, true, kStyle);
    case Kind::Mpeg:
        return std::make_unique<MPEG::File>(&stream, ID3v2::FrameFactory::instance(), true, kStyle);
    case Kind::None:
        break;
    }
    return nullptr;
}

// Where TagLib will look for ID3v2 tags: as the kind of the content says;
// for a content of no such kind, as TagLib's own choice goes, by the name's
// extension (after the path's last dot, in any case) and then the content.
Id3v2Places Id3v2PlacesOf(Kind kind, TagLib::IOStream& stream, const std::string& path) {
    Id3v2Places places;
    places.mpeg = kind == Kind::Mpeg;
    places.wavChunks = kind == Kind::Wav;
    if (kind == Kind::None) {
        const size_t dot = path.rfind('.');
        std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
        for (char& c : extension)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        places.mpeg = extension == "MP3";
        places.wavChunks = extension == "WAV";
        places.aiffChunks = extension == "AIF" || extension == "AIFF" || extension == "AFC" ||
                            extension == "AIFC" || TagLib::RIFF::AIFF::File::isSupported(&stream);
    }
    return places;
}

// The file as TagLib is shown it: the frames of the ID3v2 tags it must not
// read are zeros, an empty tag's padding. Everything else reads as it is.
class HiddenTagsStream final : public TagLib::IOStream {
  public:
    // `path`: the name TagLib goes by where the content does not tell (the
    // file may be shown through a descriptor, which has none).
    HiddenTagsStream(TagLib::IOStream& file, const std::string& path, std::vector<Id3v2Body> hidden)
        : file(file), path(path), hidden(std::move(hidden)) {}
    bool HidesAny() const { return !hidden.empty(); }

    TagLib::FileName name() const override { return path.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override {
        const long long at = file.tell();
        TagLib::ByteVector block = file.readBlock(length);
        for (const Id3v2Body& body : hidden) {
            const long long from = std::max(at, body.begin);
            const long long to = std::min(at + static_cast<long long>(block.size()), body.end);
            if (from < to)
                std::fill(block.data() + (from - at), block.data() + (to - at), '\0');
        }
        return block;
    }
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return file.isOpen(); }
    void seek(long offset, Position from) override { file.seek(offset, from); }
    void clear() override { file.clear(); }
    long tell() const override { return file.tell(); }
    long length() override { return file.length(); }
    void truncate(long) override {}

  private:
    TagLib::IOStream& file;
    const std::string& path;
    const std::vector<Id3v2Body> hidden;
};

void DescribeWithTagLib(const FileSource& source, FileFacts& facts) {
    const std::string& path = source.Path();
    try {
        const std::unique_ptr<TagLib::FileStream> owned = source.OpenForTagLib();
        TagLib::FileStream& stream = *owned;
        const Kind kind = KindByContent(stream);
        if (kind == Kind::Asf && !AsfHeaderFits(stream)) {
            facts.container = "asf";
            facts.tagsSkipped = true;
            return;
        }
        HiddenTagsStream shown(stream, path,
                               UnfitId3v2Tags(stream, Id3v2PlacesOf(kind, stream, path)));
        std::unique_ptr<TagLib::File> byContent = OpenAs(kind, shown);
        // Kinds the content test above does not know (AIFF, WavPack, ...)
        // still go by their name.
        TagLib::FileRef byName;
        if (!byContent)
            byName = TagLib::FileRef(&shown, true, TagLib::AudioProperties::Fast);
        TagLib::File* opened = byContent ? byContent.get() : byName.file();
        // TagLib's own guess by content takes a Matroska file with FLAC
        // inside for FLAC, which the test above has refused.
        if (!opened || (!byContent && dynamic_cast<TagLib::FLAC::File*>(opened)))
            return;
        TagLib::File& file = *opened;
        DescribeType(file, source, facts);
        if (!file.isValid() || shown.HidesAny()) {
            facts.tagsSkipped = true;
            return;
        }
        taglib_fields::FieldsFrom(file.properties(), facts.tags);
        taglib_fields::ExtraFieldsFrom(file, facts.tags);
        facts.tags.cover = taglib_fields::CoverOf(file);
    } catch (const std::exception&) {
        // A damaged tag asking for more memory than there is, say.
        facts.tags = {};
        facts.tagsSkipped = true;
    }
}

// The names FFmpeg gives a kind TagLib does not describe (AIFF, CAF,
// Matroska, ...) or a codec it does not name, and then the tags of such a
// kind: those TagLib read (an AIFF's ID3 chunk) first.
void DescribeWithFfmpeg(const FileSource& source, FileFacts& facts) {
    const platform::FileStream file = source.Open();
    FfmpegFacts ffmpeg;
    if (!file || !ReadFfmpegFacts(file.get(), ffmpeg))
        return;
    const bool kindKnown = !facts.container.empty();
    if (!kindKnown)
        facts.container = ffmpeg.container;
    if (facts.codec.empty())
        facts.codec = ffmpeg.codec;
    if (kindKnown)
        return;
    for (const auto& [key, value] : ffmpeg.metadata)
        if (const std::string field = TagFieldNamed(key); !field.empty() && !value.empty())
            facts.tags.fields.emplace(field, value);
}

} // namespace

FileFacts DescribeFile(const std::string& path, int descriptor) {
    FileFacts facts;
    taglib_fields::UseUtf8Info();
    const FileSource source(path, descriptor);
    DescribeByContent(source, facts);
    if (facts.container.empty()) // no kind TagLib reads otherwise
        DescribeWithTagLib(source, facts);
    if ((facts.container.empty() || facts.codec.empty()) && !facts.tagsSkipped)
        DescribeWithFfmpeg(source, facts);
    return facts;
}

int64_t AverageBitRate(const FileFacts& facts, const std::string& path, int64_t durationMs) {
    if (facts.bitRate)
        return *facts.bitRate;
    if (durationMs <= 0)
        return 0;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    const int64_t bytes = facts.soundBytes ? *facts.soundBytes
                          : error          ? 0
                                           : static_cast<int64_t>(size);
    return bytes * 8000 / durationMs;
}
