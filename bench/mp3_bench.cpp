// Times one file conversion through the block graph:
//   mp3_bench encode in.wav out.mp3 <kbit/s> [vbr]
//   mp3_bench decode in.mp3 out.wav
//   mp3_bench scan in.mp3        (open only: the header scan)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/BenchChain.h"
#include "decoders/CDecMp3Mad.h"
#include "decoders/CDecWav.h"
#include "encoders/CEncMp3.h"
#include "encoders/CEncWav.h"

namespace {

// Exit status 2 is for a misused command line; 1 is for a failed run.
int Usage() {
    std::fprintf(stderr,
                 "usage: mp3_bench encode in.wav out.mp3 kbps [vbr] | decode in.mp3 out.wav | "
                 "scan in.mp3\n");
    return 2;
}

// The bit rate goes on unchanged; vbr becomes the byte 1 or 0 of Mp3Params.
bool Encode(const char* in, const char* out, uint32_t kbps, bool vbr) {
    return ConvertDirect(std::make_unique<CDecWav>(in), std::make_unique<CEncMp3>(out),
                         [kbps, vbr](const WAVEFORMATEX& input) {
                             return Mp3Params{input.nSamplesPerSec, input.nChannels, kbps,
                                              static_cast<uint8_t>(vbr ? 1 : 0)};
                         });
}

// Decoding always writes 16-bit WAV at the MP3's rate and channel count.
bool Decode(const char* in, const char* out) {
    return ConvertDirect(std::make_unique<CDecMp3Mad>(in), std::make_unique<CEncWav>(out),
                         [](const WAVEFORMATEX& input) {
                             return WavParams{input.nSamplesPerSec, input.nChannels, 16};
                         });
}

} // namespace

// Three words are enough for "scan"; encode needs five and decode four, or the branches below fall
// through to Usage.
int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    // Variable rate is chosen only when a sixth word is exactly "vbr"; any other sixth word gives
    // constant rate.
    if (std::strcmp(argv[1], "encode") == 0 && argc >= 5)
        ok = Encode(argv[2], argv[3], static_cast<uint32_t>(std::atoi(argv[4])),
                    argc >= 6 && std::strcmp(argv[5], "vbr") == 0);
    else if (std::strcmp(argv[1], "decode") == 0 && argc >= 4)
        ok = Decode(argv[2], argv[3]);
    else if (std::strcmp(argv[1], "scan") == 0) {
        // Opening alone runs the header scan, so the timing covers that scan and nothing is
        // written.
        CDecMp3Mad scanned(argv[2]);
        // SayRefusal always returns false, so a refusal prints its reason and leaves ok false; a
        // successful Open short-circuits past it.
        ok = scanned.Open() || SayRefusal(scanned.OpenStatus());
    } else
        return Usage();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", seconds);
    // The timing line is printed first, even for a failed run, and the exit status tells the two
    // apart.
    if (!ok) {
        std::fprintf(stderr, "mp3_bench: failed\n");
        return 1;
    }
    return 0;
}
