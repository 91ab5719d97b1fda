/*
 * Reads MP4 tracks through libavformat's mp4 demuxer, which reads an Mp4ByteSource via ReadPacket
 * and Seek. Open runs the demuxer once to build each stream's sample index. After that the getters
 * answer from the streams and index entries, and ReadSample seeks the same source itself to fetch
 * a sample's bytes. GetPresentation reads the moov box straight from the source and walks its
 * boxes for an edit list, falling back to the iTunSMPB tag. The source is not owned and must
 * outlive the reader.
 */
#include "ffmpeg/FfmpegMp4Reader.h"

#include <cstdio>
#include <cstring>

namespace {

int ReadPacket(void* opaque, uint8_t* into, int length) {
    const size_t got = static_cast<Mp4ByteSource*>(opaque)->Read(into, static_cast<size_t>(length));
    // The source answers only a byte count, so zero bytes, whether at the end or from a failed
    // read, is reported as end of file.
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* source = static_cast<Mp4ByteSource*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return source->Size();
    // libavformat turns every seek into an absolute one before calling here.
    if (whence != SEEK_SET || offset < 0)
        return AVERROR(EINVAL);
    return source->Seek(static_cast<uint64_t>(offset)) ? offset : AVERROR(EIO);
}

// Reads bytes (at most 8) most significant first: 00 00 01 00 gives 256.
uint64_t BigEndian(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

// The boxes inside one box's payload, in order: type and payload.
struct Box {
    const uint8_t* type;
    const uint8_t* payload;
    size_t size;
};
// A box header is a 4-byte length and a 4-byte type. Length 1 means a 64-bit length follows; 0
// means the box runs to the end of the data. Parsing stops at the first box shorter than its
// header or longer than what is left, keeping the boxes before it. A 1 with fewer than 16 bytes
// left stays 1 and stops there. The boxes point into data, which must outlive them.
std::vector<Box> Children(const uint8_t* data, size_t size) {
    std::vector<Box> boxes;
    size_t at = 0;
    while (at + 8 <= size) {
        uint64_t length = BigEndian(data + at, 4);
        size_t header = 8;
        if (length == 1 && at + 16 <= size) {
            length = BigEndian(data + at + 8, 8);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < header || length > size - at)
            break;
        // size counts the payload only: a 24-byte box with an 8-byte header gives 16.
        boxes.push_back({data + at + 4, data + at + header, static_cast<size_t>(length) - header});
        at += static_cast<size_t>(length);
    }
    return boxes;
}
// Returns the first box of that type, as a pointer into the vector, or null.
const Box* Find(const std::vector<Box>& boxes, const char* type) {
    for (const Box& box : boxes)
        if (std::memcmp(box.type, type, 4) == 0)
            return &box;
    return nullptr;
}

// The movie box, read whole; empty when there is none or it is absurdly large.
std::vector<uint8_t> ReadMovieBox(Mp4ByteSource& io) {
    // 64 MiB: a movie box larger than this gives the same empty result as none.
    constexpr uint64_t kLargest = 64 << 20;
    uint64_t at = 0;
    uint8_t header[16];
    // Walks the top-level boxes from offset 0, seeking to each header in turn, until a seek or an
    // 8-byte read fails.
    while (io.Seek(at) && io.Read(header, 8) == 8) {
        uint64_t length = BigEndian(header, 4);
        uint64_t headerBytes = 8;
        if (length == 1) {
            if (io.Read(header + 8, 8) != 8)
                return {};
            length = BigEndian(header + 8, 8);
            headerBytes = 16;
        }
        // A length of 0 (a box running to the file's end) also lands here, so such a box ends the
        // search with nothing.
        if (length < headerBytes)
            return {};
        if (std::memcmp(header + 4, "moov", 4) == 0) {
            if (length - headerBytes > kLargest)
                return {};
            std::vector<uint8_t> movie(static_cast<size_t>(length - headerBytes));
            if (io.Read(movie.data(), movie.size()) != movie.size())
                return {};
            return movie;
        }
        at += length;
    }
    return {};
}

} // namespace

// The reader is released to the caller, or null comes back when the demuxer does not open the
// source.
Mp4Reader* DrelvoxOpenMp4Reader(Mp4ByteSource* source) {
    ffmpeg::SettleProcessWide();
    return FfmpegMp4Reader::Open(*source).release();
}

std::unique_ptr<FfmpegMp4Reader> FfmpegMp4Reader::Open(Mp4ByteSource& source) {
    std::unique_ptr<FfmpegMp4Reader> reader(new FfmpegMp4Reader);
    reader->source = &source;
    // Kept for InsideFile, which checks every index entry against it.
    reader->fileSize = source.Size();
    reader->io = ffmpeg::MakeIoContext(&source, ReadPacket, nullptr, Seek);
    // Returning null destroys the partly built reader through its unique_ptr.
    if (!reader->io)
        return nullptr;
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        return nullptr;
    context->pb = reader->io.get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the MP4 demuxer, never a probe: the caller has already told an MP4
    // file by its "ftyp" box, and no other demuxer may open further files.
    const AVInputFormat* mp4 = av_find_input_format("mp4");
    AVDictionary* options = nullptr;
    // The sample table as stored: every sample, in order, whatever an edit
    // list says is presented.
    av_dict_set(&options, "ignore_editlist", "1", 0);
    const int opened = avformat_open_input(&context, nullptr, mp4, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr; // avformat_open_input freed the context
    reader->demuxer.reset(context);
    return reader;
}

AVStream* FfmpegMp4Reader::Track(uint32_t track) const {
    // An out-of-range track gives null, which each getter turns into 0, an empty result or false.
    return track < demuxer->nb_streams ? demuxer->streams[track] : nullptr;
}

// Every stream counts, not only audio ones.
uint32_t FfmpegMp4Reader::GetTrackCount() const { return demuxer->nb_streams; }

// Only an AAC audio track with extradata has a config; for AAC in MP4 that extradata is the
// AudioSpecificConfig. Anything else gives an empty vector.
std::vector<uint8_t> FfmpegMp4Reader::GetDecoderConfig(uint32_t track) const {
    const AVStream* stream = Track(track);
    if (!stream || stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
        stream->codecpar->codec_id != AV_CODEC_ID_AAC || stream->codecpar->extradata_size <= 0)
        return {};
    const uint8_t* config = stream->codecpar->extradata;
    return {config, config + stream->codecpar->extradata_size};
}

uint32_t FfmpegMp4Reader::GetSampleCount(uint32_t track) const {
    const AVStream* stream = Track(track);
    // With edit lists ignored at Open, each index entry is one stored sample.
    return stream ? static_cast<uint32_t>(avformat_index_get_entries_count(stream)) : 0;
}

uint32_t FfmpegMp4Reader::GetSamplesInFile(uint32_t track) const {
    AVStream* stream = Track(track);
    const uint32_t count = GetSampleCount(track);
    // The demuxer mends a chunk map it cannot use (0 samples per chunk, or
    // 2^32 - 1) into one sample per chunk: fewer samples than the table
    // sizes, at places no sample starts. Nothing of such a table is read.
    if (stream && stream->nb_frames > count)
        return 0;
    uint32_t inside = 0;
    // Counts the leading samples that lie inside the file and stops at the first that does not.
    // With 1000 entries of which entry 700 ends past a truncated file's end, the answer is 700,
    // even if later entries would fit.
    while (inside < count && InsideFile(avformat_index_get_entry(stream, static_cast<int>(inside))))
        ++inside;
    return inside;
}

bool FfmpegMp4Reader::InsideFile(const AVIndexEntry* entry) const {
    // With an unknown (negative) size only the position and length are checked. Otherwise a sample
    // ending exactly at the end is inside: pos 100 and size 50 in a 150-byte file.
    return entry && entry->pos >= 0 && entry->size > 0 &&
           (fileSize < 0 || entry->pos + entry->size <= fileSize);
}

uint32_t FfmpegMp4Reader::GetTimeScale(uint32_t track) const {
    const AVStream* stream = Track(track);
    // Only a time base of 1/n has a timescale n. Any other answers 0, which makes GetPresentation
    // skip the edit list.
    if (!stream || stream->time_base.num != 1 || stream->time_base.den <= 0)
        return 0;
    return static_cast<uint32_t>(stream->time_base.den);
}

uint64_t FfmpegMp4Reader::GetTrackDuration(uint32_t track) const {
    const AVStream* stream = Track(track);
    // In the stream's time base; an unknown or negative duration is 0.
    if (!stream || stream->duration == AV_NOPTS_VALUE || stream->duration < 0)
        return 0;
    return static_cast<uint64_t>(stream->duration);
}

bool FfmpegMp4Reader::ReadSample(uint32_t track, uint32_t index,
                                 std::vector<uint8_t>& bytes) const {
    // Cleared first, so every failing return leaves bytes empty.
    bytes.clear();
    AVStream* stream = Track(track);
    if (!stream || index >= GetSampleCount(track))
        return false;
    const AVIndexEntry* entry = avformat_index_get_entry(stream, static_cast<int>(index));
    if (!InsideFile(entry))
        return false;
    // Moves the position of the same source the demuxer's I/O context reads through.
    if (!source->Seek(static_cast<uint64_t>(entry->pos)))
        return false;
    bytes.resize(static_cast<size_t>(entry->size));
    if (source->Read(bytes.data(), bytes.size()) != bytes.size()) {
        bytes.clear();
        return false;
    }
    return true;
}

Mp4Presentation FfmpegMp4Reader::GetPresentation(uint32_t track) const {
    const uint32_t trackScale = GetTimeScale(track);
    const std::vector<uint8_t> movie = ReadMovieBox(*source);
    const std::vector<Box> boxes = Children(movie.data(), movie.size());
    const Box* header = Find(boxes, "mvhd");
    uint64_t movieScale = 0;
    // mvhd starts with a version byte and 3 flag bytes. Version 1 has 8-byte creation and
    // modification times, which puts the timescale at payload offset 20. Version 0 has 4-byte
    // ones, which puts it at offset 12. A 24-byte payload covers both.
    if (header && header->size >= 24)
        movieScale = header->payload[0] == 1 ? BigEndian(header->payload + 20, 4)
                                             : BigEndian(header->payload + 12, 4);
    uint32_t index = 0;
    for (const Box& trak : boxes) {
        // index is incremented only for trak boxes, because the comparison stops before it when
        // the type differs. The track-th trak in moov order is therefore the one read.
        if (std::memcmp(trak.type, "trak", 4) != 0 || index++ != track)
            continue;
        const std::vector<Box> parts = Children(trak.payload, trak.size);
        const Box* edits = Find(parts, "edts");
        const std::vector<Box> editParts =
            edits ? Children(edits->payload, edits->size) : std::vector<Box>{};
        const Box* list = Find(editParts, "elst");
        // Without an edit list or without either timescale, the tag below is tried instead.
        if (!list || list->size < 8 || movieScale == 0 || trackScale == 0)
            break;
        // A version 1 entry holds an 8-byte duration, an 8-byte media time and a 4-byte rate, 20
        // bytes in all. Version 0 uses 4-byte duration and time, 12 bytes.
        const bool wide = list->payload[0] == 1;
        const size_t entryBytes = wide ? 20 : 12;
        const uint64_t entries = BigEndian(list->payload + 4, 4);
        // Stops at the stated count or at the last entry that fits in the box, whichever comes
        // first.
        for (uint64_t e = 0; e < entries && 8 + (e + 1) * entryBytes <= list->size; ++e) {
            const uint8_t* entry = list->payload + 8 + e * entryBytes;
            const int width = wide ? 8 : 4;
            // The first edit with media gives the result: its media time, its duration rescaled
            // from the movie timescale to the track's (90000 units at 90000 for a 44100 track
            // gives 44100), and whether a zero duration runs to the end.
            const uint64_t segment = BigEndian(entry, width);
            const uint64_t rawTime = BigEndian(entry + width, width);
            // A media time of all ones, -1 as a signed value, marks an empty edit.
            const bool empty = wide ? rawTime == UINT64_MAX : rawTime == UINT32_MAX;
            if (empty)
                continue; // an empty edit delays the track; no priming in it
            // Only fragments, which a movie box announces, make a segment
            // of no length run to the end.
            return {rawTime, segment * trackScale / movieScale,
                    segment == 0 && !Find(boxes, "mvex")};
        }
        // An edit list holding only empty edits also ends here and falls back to the tag.
        break;
    }
    // Encoders that write no edit list state priming, padding and the
    // source's length in an iTunes comment: " 00000000 priming padding length ...".
    const AVDictionaryEntry* smpb = av_dict_get(demuxer->metadata, "iTunSMPB", nullptr, 0);
    unsigned zero = 0, priming = 0, padding = 0;
    unsigned long long length = 0;
    // The tag's fields are hex: " 00000000 00000840 000001CC 00000000000AC440" gives priming 2112,
    // padding 460 and length 705600. Padding is read only to reach the length.
    if (smpb && std::sscanf(smpb->value, " %x %x %x %llx", &zero, &priming, &padding, &length) == 4)
        return {priming, length};
    // Neither an edit list nor a readable tag: an empty presentation.
    return {};
}
