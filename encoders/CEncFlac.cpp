#include "encoders/CEncFlac.h"

#include <algorithm>
#include <cstdio>

#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"

bool CEncFlac::Open(const FlacParams& flac) {
    // Every check libFLAC's init would make comes first: its init writes
    // the stream's header, so it can only run once the output exists.
    const uint16_t bits = flac.wBitsPerSample == 8 ? 16 : flac.wBitsPerSample;
    if (std::ranges::find(kWidths, bits) == std::end(kWidths))
        return Fail(ResultCode::InvalidEncodingParameters);
    if (flac.nLevel < 0 || flac.nLevel > 8)
        return Fail(ResultCode::InvalidEncodingParameters);
    // libFLAC keeps to the streamable subset, whose frame headers carry
    // only some rates. A channel count the chain does not carry is refused
    // by CreateOutput, like every encoder's.
    if (!FLAC__format_sample_rate_is_subset(flac.nSamplesPerSec))
        return Fail(ResultCode::ConversionNotPossible);
    format = PcmFormat(flac.nSamplesPerSec, flac.nChannels, bits);

    encoder.reset(FLAC__stream_encoder_new());
    seekTable.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE));
    if (!encoder || !seekTable)
        return Fail(ResultCode::ConversionNotPossible);
    const uint64_t spacing = uint64_t{flac.nSamplesPerSec} * kSeekSpacingSeconds;
    std::vector<FLAC__StreamMetadata*> metadata;
    if (!MakeTagBlocks(metadata))
        return Fail(ResultCode::ConversionNotPossible);
    metadata.insert(metadata.begin() + (comments ? 1 : 0), seekTable.get());
    FLAC__StreamEncoder* e = encoder.get();
    if (!FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
            seekTable.get(), static_cast<uint32_t>(spacing), spacing * kSeekPoints) ||
        !FLAC__stream_encoder_set_channels(e, flac.nChannels) ||
        !FLAC__stream_encoder_set_bits_per_sample(e, bits) ||
        !FLAC__stream_encoder_set_sample_rate(e, flac.nSamplesPerSec) ||
        !FLAC__stream_encoder_set_compression_level(e, static_cast<uint32_t>(flac.nLevel)) ||
        !FLAC__stream_encoder_set_metadata(e, metadata.data(),
                                           static_cast<uint32_t>(metadata.size())))
        return Fail(ResultCode::ConversionNotPossible);

    if (!CreateOutput())
        return false;
    if (FLAC__stream_encoder_init_stream(e, Write, Seek, Tell, nullptr, this) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        // Only a write can fail here, the parameters having passed above.
        NoteWriteFailure();
        return Succeed();
    }
    encoding = true;
    return Succeed();
}

bool CEncFlac::MakeTagBlocks(std::vector<FLAC__StreamMetadata*>& blocks) {
    if (!headerTags.comments.empty()) {
        comments.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
        if (!comments)
            return false;
        for (const std::string& text : headerTags.comments) {
            FLAC__StreamMetadata_VorbisComment_Entry entry{
                static_cast<FLAC__uint32>(text.size()),
                reinterpret_cast<FLAC__byte*>(const_cast<char*>(text.data()))};
            // An entry libFLAC finds malformed (a value that is not
            // UTF-8) is left out rather than the whole stream refused.
            if (FLAC__format_vorbiscomment_entry_is_legal(entry.entry, entry.length) &&
                !FLAC__metadata_object_vorbiscomment_append_comment(comments.get(), entry, true))
                return false;
        }
        blocks.push_back(comments.get());
    }
    if (const std::optional<HeaderPicture>& shown = headerTags.picture) {
        picture.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE));
        if (!picture)
            return false;
        FLAC__StreamMetadata_Picture& block = picture->data.picture;
        block.type = static_cast<FLAC__StreamMetadata_Picture_Type>(shown->type);
        block.width = shown->width;
        block.height = shown->height;
        block.depth = shown->depth;
        block.colors = shown->colors;
        // The MIME type must be printable ASCII; an odd one is dropped
        // rather than the stream refused.
        std::string mime = shown->mime;
        if (!std::ranges::all_of(mime, [](char c) { return c >= 0x20 && c <= 0x7E; }))
            mime.clear();
        if (!FLAC__metadata_object_picture_set_mime_type(picture.get(), mime.data(), true) ||
            !FLAC__metadata_object_picture_set_data(
                picture.get(),
                reinterpret_cast<FLAC__byte*>(const_cast<char*>(shown->data.data())),
                static_cast<FLAC__uint32>(shown->data.size()), true))
            return false;
        blocks.push_back(picture.get());
    }
    return true;
}

void CEncFlac::Step() {
    const int32_t frames = steps::FramesToTake(*this);
    if (frames < 1)
        return;
    const auto count = static_cast<size_t>(frames);
    const bool sixteen = format.wBitsPerSample == 16;
    // FLAC's order for each count is WAVE_FORMAT_EXTENSIBLE's default one.
    const int channels = format.nChannels;
    FLAC__int32* buffers[kMaxChannels] = {};
    for (int channel = 0; channel < channels; ++channel) {
        std::vector<FLAC__int32>& samples = channelSamples[static_cast<size_t>(channel)];
        samples.resize(count);
        buffers[channel] = samples.data();
        // Converted straight out of the ring, without a float copy between.
        steps::ConsumeSegments(in[channel], this, frames,
                               [&](const float* src, int32_t first, int32_t n) {
                                   FLAC__int32* dst = samples.data() + first;
                                   if (sixteen)
                                       FloatToPcm16Block(src, dst, static_cast<size_t>(n));
                                   else
                                       std::transform(src, src + n, dst, FloatToPcm24);
                               });
    }
    if (!encoding)
        return; // a write already failed: the input is drained, nothing more is written
    if (!FLAC__stream_encoder_process(encoder.get(), buffers, static_cast<uint32_t>(frames))) {
        NoteWriteFailure();
        encoding = false;
        return;
    }
    framesGiven += count;
}

void CEncFlac::Finish() {
    if (!encoding)
        return;
    encoding = false;
    // Points past the end would claim frames the file does not have.
    FLAC__StreamMetadata_SeekTable& table = seekTable->data.seek_table;
    for (uint32_t i = 0; i < table.num_points; ++i)
        if (table.points[i].sample_number >= framesGiven)
            table.points[i].sample_number = FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER;
    if (!FLAC__stream_encoder_finish(encoder.get()))
        NoteWriteFailure();
    if (file && std::fflush(file.get()) != 0)
        NoteWriteFailure();
}

FLAC__StreamEncoderWriteStatus CEncFlac::Write(const FLAC__StreamEncoder*, const FLAC__byte* bytes,
                                               size_t count, uint32_t, uint32_t, void* self) {
    auto* me = static_cast<CEncFlac*>(self);
    return me->WriteBytes(bytes, count) == count ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                 : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus CEncFlac::Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                             void* self) {
    auto* me = static_cast<CEncFlac*>(self);
    return fseeko(me->file.get(), static_cast<off_t>(offset), SEEK_SET) == 0
               ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
               : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus CEncFlac::Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                             void* self) {
    auto* me = static_cast<CEncFlac*>(self);
    const off_t at = ftello(me->file.get());
    if (at < 0)
        return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}
