#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "engine/CEncoder.h"

// Parameter record packed by ConvertToOgg.
struct OggParams {
    uint32_t nSamplesPerSec;
    uint16_t nChannels;
    int32_t nQuality; // 0..100; values outside act as the nearest end
};

// Vorbis VBR quality (0.0 .. 1.0) for a 0 .. 100 quality setting.
float VorbisQualityFor(int32_t nQuality);

// The comment packet holding the "KEY=value" comments, from libvorbis's
// packet of none; empty when there are no comments (or the packet is not
// one of none).
std::vector<unsigned char> VorbisCommentPacket(const ogg_packet& empty,
                                               const std::vector<std::string>& comments);

// One libogg/libvorbis structure held by value. Its destructor clears it only
// once the matching init has run, so a half-done Open() releases exactly
// what it set up.
template <class T, auto Clear> class VorbisPart {
  public:
    VorbisPart() = default;
    ~VorbisPart() {
        if (live)
            Clear(&value);
    }
    VorbisPart(const VorbisPart&) = delete;
    VorbisPart& operator=(const VorbisPart&) = delete;

    T* get() { return &value; }
    void MarkInitialised() { live = true; }

  private:
    T value{};
    bool live = false;
};

// Quality-mode Ogg Vorbis writer: one logical stream, serial number 0, the
// header's tags as its comments. The header pages are written by Open(); Finish() ends the
// stream, so a stopped conversion is a valid file too.
class CEncOgg : public CEncoder {
  public:
    static constexpr uint16_t kMostChannels = 8;

    explicit CEncOgg(const char* outputName) : CEncoder(outputName) {}

    bool Open(const OggParams& params);
    void Step() override;
    void Finish() override;

  private:
    void Analyse(int32_t frames);
    // Encodes what the analysis has ready and writes the full pages (all
    // pages, the last flagged end of stream, once the analysis was told the
    // input is over).
    void WriteReadyPages();
    void WritePage();


    // Declared in reverse release order: the stream goes first, the comment
    // structure last.
    VorbisPart<vorbis_comment, vorbis_comment_clear> comment;
    VorbisPart<vorbis_info, vorbis_info_clear> info;
    VorbisPart<vorbis_dsp_state, vorbis_dsp_clear> dsp;
    VorbisPart<vorbis_block, vorbis_block_clear> block;
    VorbisPart<ogg_stream_state, ogg_stream_clear> stream;
    ogg_page page{};
    ogg_packet packet{};
    bool streamEnded = false;
};
