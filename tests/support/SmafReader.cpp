/*
 * Parses a SMAF byte string chunk by chunk. ReadSmaf checks the file head and walks the top-level
 * chunks up to the trailing CRC, descends into the first ATR track and stops at its Awa wave
 * chunk. Smaf's Rate and Pcm then decode the stored settings and bytes.
 */
#include "support/SmafReader.h"

namespace fixtures {

namespace {

// Reads four bytes big-endian from `at`; callers keep at + 4 within the string.
uint32_t Be32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

} // namespace

int Smaf::Rate() const {
    constexpr int kRates[] = {4000, 8000, 11025, 22050, 44100};
    // The low nibble indexes the table: waveType 0x94 gives code 4, so 44100 Hz; codes 5 to 15
    // give 0.
    const int code = waveType & 0x0F;
    return code < 5 ? kRates[code] : 0;
}

std::vector<int16_t> Smaf::Pcm() const {
    std::vector<int16_t> samples;
    // Pairs are read high byte first, so 0xFF 0x38 becomes -200; an odd trailing byte is dropped.
    for (size_t i = 0; i + 1 < wave.size(); i += 2)
        samples.push_back(static_cast<int16_t>(wave[i] << 8 | wave[i + 1]));
    return samples;
}

Smaf ReadSmaf(const std::string& b) {
    Smaf smaf;
    // The size field counts everything after the first 8 bytes; any mismatch returns with valid
    // false.
    if (b.size() < 16 || b.compare(0, 4, "MMMD") != 0 || Be32(b, 4) != b.size() - 8)
        return smaf;
    const size_t end = b.size() - 2; // the CRC
    size_t at = 8;
    bool haveTrack = false;
    while (at + 8 <= end) {
        const std::string id = b.substr(at, 4);
        const size_t size = Be32(b, at + 4);
        const size_t body = at + 8;
        // A chunk claiming more than remains before the CRC ends the walk with valid false.
        if (body + size > end)
            return smaf;
        if (id == "CNTI" && size >= 2) {
            smaf.contentsClass = static_cast<uint8_t>(b[body]);
            smaf.contentsType = static_cast<uint8_t>(b[body + 1]);
        } else if (id.compare(0, 3, "ATR") == 0 && size >= 6) {
            smaf.waveType = static_cast<uint8_t>(b[body + 2]);
            smaf.baseBit = static_cast<uint8_t>(b[body + 3]);
            haveTrack = true;
            // Steps over only the 6 bytes of track settings, so the loop goes on to read the
            // chunks nested in the track.
            at = body + 6; // the track's own chunks follow
            continue;
        } else if (haveTrack && id.compare(0, 3, "Awa") == 0) {
            smaf.wave.assign(b.begin() + static_cast<long>(body),
                             b.begin() + static_cast<long>(body + size));
            // valid is set only when the wave chunk ends exactly where the CRC starts.
            smaf.valid = body + size == end;
            return smaf;
        }
        at = body + size;
    }
    return smaf;
}

} // namespace fixtures
