#include "encoders/CEncOgg.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <vorbis/vorbisenc.h>

#include "framework/BlockSteps.h"

float VorbisQualityFor(int32_t nQuality) {
    return static_cast<float>(std::clamp<int32_t>(nQuality, 0, 100)) * 0.01f;
}

bool CEncOgg::Open(const OggParams& ogg) {
    format = PcmFormat(ogg.nSamplesPerSec, ogg.nChannels, 16);

    vorbis_info_init(info.get());
    info.MarkInitialised();
    if (vorbis_encode_init_vbr(info.get(), ogg.nChannels, static_cast<long>(ogg.nSamplesPerSec),
                               VorbisQualityFor(ogg.nQuality)) != 0)
        return Fail(ResultCode::SourceFormatNotConvertible);
    if (vorbis_analysis_init(dsp.get(), info.get()) != 0)
        return Fail(ResultCode::SourceFormatNotConvertible);
    dsp.MarkInitialised();
    vorbis_block_init(dsp.get(), block.get());
    block.MarkInitialised();
    ogg_stream_init(stream.get(), 0);
    stream.MarkInitialised();
    vorbis_comment_init(comment.get());
    comment.MarkInitialised();

    // Only once libvorbis has taken the parameters: a refused start leaves
    // the output as it was.
    if (!CreateOutput())
        return false;

    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(dsp.get(), comment.get(), &identification, &comments, &codebooks);
    const std::vector<unsigned char> tagged = VorbisCommentPacket(comments, headerTags.comments);
    if (!tagged.empty()) {
        comments.packet = const_cast<unsigned char*>(tagged.data());
        comments.bytes = static_cast<long>(tagged.size());
    }
    ogg_stream_packetin(stream.get(), &identification);
    ogg_stream_packetin(stream.get(), &comments);
    ogg_stream_packetin(stream.get(), &codebooks);
    // Flushing puts the headers on pages of their own, ahead of any audio.
    while (ogg_stream_flush(stream.get(), &page) != 0)
        WritePage();
    return Succeed();
}

std::vector<unsigned char> VorbisCommentPacket(const ogg_packet& empty,
                                               const std::vector<std::string>& comments) {
    // libvorbis's own comment packet ends with the count (0) and the framing
    // bit; the entries go in between. Its packer grows its buffer 256 bytes
    // at a time, copying it each time: a cover of megabytes would take hours.
    constexpr unsigned char kEmptyEnd[] = {0, 0, 0, 0, 1};
    const auto* bytes = empty.packet;
    const auto size = static_cast<size_t>(empty.bytes);
    if (comments.empty() || size < sizeof kEmptyEnd ||
        !std::equal(std::begin(kEmptyEnd), std::end(kEmptyEnd), bytes + size - sizeof kEmptyEnd))
        return {};
    std::vector<unsigned char> packet(bytes, bytes + size - sizeof kEmptyEnd);
    auto put32 = [&packet](size_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            packet.push_back(static_cast<unsigned char>(value >> shift & 0xFF));
    };
    put32(comments.size());
    for (const std::string& entry : comments) {
        put32(entry.size());
        packet.insert(packet.end(), entry.begin(), entry.end());
    }
    packet.push_back(1);
    return packet;
}

void CEncOgg::Step() {
    const int32_t frames = steps::FramesToTake(*this);
    if (frames < 1)
        return;
    Analyse(frames);
    WriteReadyPages();
}

void CEncOgg::Analyse(int32_t frames) {
    float** analysis = vorbis_analysis_buffer(dsp.get(), frames);
    const int channels = std::min(info.get()->channels, in.Count());
    // Vorbis has its own channel order for each count.
    const ChannelOrder order = VorbisOrder(channels, ChannelMask());
    for (int slot = 0; slot < channels; ++slot)
        steps::ReadSamples(in[order[static_cast<size_t>(slot)]], this, analysis[slot], frames);
    // Channels beyond the inputs get silence rather than whatever the
    // analysis buffer held.
    for (int channel = channels; channel < info.get()->channels; ++channel)
        std::fill_n(analysis[channel], frames, 0.0f);
    vorbis_analysis_wrote(dsp.get(), frames);
}

void CEncOgg::WriteReadyPages() {
    while (vorbis_analysis_blockout(dsp.get(), block.get()) == 1) {
        vorbis_analysis(block.get(), nullptr);
        vorbis_bitrate_addblock(block.get());
        while (vorbis_bitrate_flushpacket(dsp.get(), &packet) != 0) {
            ogg_stream_packetin(stream.get(), &packet);
            // Only full pages go out; the end-of-stream packet forces the
            // last, partial one.
            while (ogg_stream_pageout(stream.get(), &page) != 0)
                WritePage();
        }
    }
}

void CEncOgg::WritePage() {
    WriteBytes(page.header, static_cast<size_t>(page.header_len));
    WriteBytes(page.body, static_cast<size_t>(page.body_len));
}

void CEncOgg::Finish() {
    if (!IsOpened() || streamEnded)
        return;
    streamEnded = true;
    // However the run ended, the stream gets its last page: a stopped
    // conversion is a valid file, even with no audio in it.
    vorbis_analysis_wrote(dsp.get(), 0);
    WriteReadyPages();
    if (std::fflush(file.get()) != 0)
        NoteWriteFailure();
}
