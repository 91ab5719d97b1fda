/*
 * Decodes FLAC through libFLAC's stream decoder, which reads the base class's file through static
 * callbacks that get the object back from the client pointer given at init. Open runs the decoder
 * through the metadata, so Metadata records the stream info and the output format is fixed before
 * any audio. Each Step then has libFLAC decode one frame, and Write turns that frame into floats.
 * The floats go straight to the outputs when they have room and nothing is pending, and into the
 * pending frames otherwise. After each decode, Step drains the pending frames to the outputs.
 */
#include "decoders/CDecFlac.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

#include "engine/ReadProgress.h"
#include "framework/BlockSteps.h"

FLAC__StreamDecoderReadStatus CDecFlac::Read(const FLAC__StreamDecoder*, FLAC__byte bytes[],
                                             size_t* count, void* self) {
    FILE* file = static_cast<CDecFlac*>(self)->file.get();
    *count = std::fread(bytes, 1, *count, file);
    // Any bytes at all continue the decode, even a short read; zero bytes mean the end of the
    // stream unless the file's error flag is set.
    if (*count > 0)
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    return std::ferror(file) ? FLAC__STREAM_DECODER_READ_STATUS_ABORT
                             : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus CDecFlac::Seek(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                             void* self) {
    return fseeko(static_cast<CDecFlac*>(self)->file.get(), static_cast<off_t>(offset), SEEK_SET) ==
                   0
               ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus CDecFlac::Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                             void* self) {
    const off_t at = ftello(static_cast<CDecFlac*>(self)->file.get());
    if (at < 0)
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus CDecFlac::Length(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                 void* self) {
    *length = static_cast<CDecFlac*>(self)->fileSize;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool CDecFlac::AtEnd(const FLAC__StreamDecoder*, void* self) {
    // The stdio end-of-file flag, which is set only after a read has run into the end.
    return std::feof(static_cast<CDecFlac*>(self)->file.get()) != 0;
}

void CDecFlac::Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self) {
    // Only STREAMINFO sets the format fields; every other block is ignored.
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    auto* decoder = static_cast<CDecFlac*>(self);
    const FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;
    decoder->rate = info.sample_rate;
    decoder->channels = info.channels;
    decoder->bits = info.bits_per_sample;
    decoder->totalFrames = info.total_samples;
}

FLAC__StreamDecoderWriteStatus CDecFlac::Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                               const FLAC__int32* const buffer[], void* self) {
    auto* decoder = static_cast<CDecFlac*>(self);
    const FLAC__FrameHeader& header = frame->header;
    // A frame whose layout is not the stream's (a damaged or spliced file)
    // is no part of it.
    if (header.channels != decoder->channels || header.bits_per_sample == 0 ||
        header.bits_per_sample > 32)
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    // Exact: a power of two, and every sample of up to 24 bits is a float.
    const float scale = 1.0f / static_cast<float>(uint64_t{1} << (header.bits_per_sample - 1));
    const auto frames = static_cast<int32_t>(header.blocksize);
    // Only accepted blocks are counted, in the outputs or in the pending frames; Step compares
    // this count to tell a decode that gave sound from one that did not.
    decoder->framesGiven += header.blocksize;
    // For 16-bit samples the scale is 1/32768: -32768 becomes -1.0 and 32767 becomes about
    // 0.99997.
    auto convert = [scale](const FLAC__int32* from, float* to, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            to[i] = static_cast<float>(from[i]) * scale;
    };
    const ChannelPair& out = decoder->out;
    // Nothing may be pending, or the new block would reach the outputs ahead of older samples.
    if (decoder->pending.Empty() && steps::FramesWanted(out) >= frames) {
        // Room for the whole block: straight into the outputs.
        for (int c = 0; c < kMaxChannels && out[c]; ++c)
            steps::ProduceSegments(out[c], frames, [&](float* to, int32_t first, int32_t n) {
                // first is the segment's offset within the block, so each segment reads its own
                // part of the channel.
                convert(buffer[c] + first, to, n);
            });
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    decoder->pending.Append(frames, [&](float* l, float* r, int32_t n) {
        // buffer[1] is read only when a right buffer is given.
        convert(buffer[0], l, n);
        if (r)
            convert(buffer[1], r, n);
    });
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

bool CDecFlac::Open() {
    return OpenOnce([this] {
        struct stat info {};
        if (fstat(fileno(file.get()), &info) == 0)
            fileSize = static_cast<uint64_t>(info.st_size);
        decoder.reset(FLAC__stream_decoder_new());
        if (!decoder)
            return ResultCode::Unrecognized;
        // this is the client data through which the static callbacks reach the object.
        if (FLAC__stream_decoder_init_stream(decoder.get(), Read, Seek, Tell, Length, AtEnd, Write,
                                             Metadata, Error,
                                             this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return ResultCode::Unrecognized;
        if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || rate == 0 ||
            channels < 1 || channels > 2 || bits < 4 || bits > 32)
            return ResultCode::InvalidHeader;
        // Bit depths are rounded up to a whole container: 12 bits give 16, and 20 bits give 24.
        const uint16_t width = bits <= 8 ? 8 : bits <= 16 ? 16 : bits <= 24 ? 24 : 32;
        format = PcmFormat(rate, static_cast<uint16_t>(channels), width);
        pending.SetStereo(channels == 2);
        return ResultCode::Success;
    });
}

void CDecFlac::Step() {
    if (pending.StepSpent(out))
        return;
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder.get());
    // End of stream, abort, and every state from a seek error onward finish the producer.
    if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED ||
        state >= FLAC__STREAM_DECODER_SEEK_ERROR) {
        steps::FinishProducer(*this);
        return;
    }
    // libFLAC skips what does not decode and finds the next frame; a read
    // that fails for ever ends the stream.
    const uint64_t before = framesGiven;
    // Only failed calls count. A successful call that gives no frames, such as a skipped block,
    // neither counts nor resets.
    if (!FLAC__stream_decoder_process_single(decoder.get()) &&
        ++failuresInARow > kMaxReadErrorsInARow) {
        steps::FinishProducer(*this);
        return;
    }
    if (framesGiven != before)
        failuresInARow = 0;
    pending.Drain(out);
}

int CDecFlac::GetProgress() { return ReadProgress(file.get(), fileSize); }

int CDecFlac::GetDuration() {
    // 441000 frames at 44100 Hz give 10000 ms; an unknown total gives 0.
    return EnsureOpened() && rate
               ? static_cast<int>(std::min<uint64_t>(totalFrames * 1000 / rate, INT32_MAX))
               : 0;
}
