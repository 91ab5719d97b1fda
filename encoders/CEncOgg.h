#pragma once
#include <cstdint>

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

// Quality-mode Ogg Vorbis writer: one logical stream, serial number 0, no
// user comments. The header pages are written by Open(); the end of the
// stream is written by the Process() call that finds the input over, or by
// Finish() when the job was stopped before.
class CEncOgg : public CEncoder {
  public:
    explicit CEncOgg(const char* outputName) : CEncoder(outputName) {}

    bool Open(const void* params) override;
    void Process() override;
    void Finish() override;
    virtual bool IsAvailable() { return true; }

  private:
    void Analyse(int32_t frames);
    // Tells the analysis the input is over and writes the last pages.
    void EndStream();
    // Encodes what the analysis has ready; sets streamEnded once the page
    // carrying the end-of-stream flag is out.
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
    bool endMarked = false;   // the analysis was told the input is over
    bool streamEnded = false; // the end-of-stream page is written
};
