#pragma once
#include <mad.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "decoders/BufferedReader.h"
#include "decoders/CDecMp3.h"
#include "engine/ReadingMode.h"

// libmad's decoder state, one owner each, released in reverse order.
struct MadStream {
    mad_stream value;
    MadStream();
    ~MadStream();
    MadStream(const MadStream&) = delete;
    MadStream& operator=(const MadStream&) = delete;
};

struct MadFrame {
    mad_frame value;
    MadFrame();
    ~MadFrame();
    MadFrame(const MadFrame&) = delete;
    MadFrame& operator=(const MadFrame&) = delete;
};

struct MadSynth {
    mad_synth value;
    MadSynth();
    MadSynth(const MadSynth&) = delete;
    MadSynth& operator=(const MadSynth&) = delete;
};

// libmad's fixed point (28 fraction bits) to 16 bits: truncating, and
// saturating at full scale to +-32767.
inline int16_t MadFixedToPcm16(mad_fixed_t x) {
    if (x >= MAD_F_ONE)
        return 32767;
    if (x <= -MAD_F_ONE)
        return -32767;
    return static_cast<int16_t>(x >> (MAD_F_FRACBITS - 15));
}

// MPEG audio (Layers I to III, MPEG-1, 2 and 2.5) through libmad.
class CDecMp3Mad : public CDecMp3 {
  public:
    // Input handed to libmad per refill; libmad's guard bytes follow it.
    static constexpr size_t kInputBytes = 5 * 4096;

    explicit CDecMp3Mad(const char* inputName, ReadingMode reading = ReadingMode::Strict);

    void Step() override;
    bool Open() override;
    std::string Describe() const override { return "MP3 (libmad)"; }

  private:
    // Moves what libmad has not consumed to the front and reads behind it.
    // False when the file had nothing more to give.
    bool RefillInput();
    void QueueSynthOutput();

    std::optional<MadStream> stream;
    std::optional<MadFrame> frame;
    std::optional<MadSynth> synth;
    std::unique_ptr<uint8_t[]> inputBuffer;
    std::unique_ptr<BufferedReader> reader;
};
