// Drives the WMA codecs for the benchmark, with nothing else in the chain:
//   wma_bench encode IN.wav OUT.wma KBPS [vbr]   (WAV decoder -> WMA encoder)
//   wma_bench decode IN.wma OUT.wav              (WMA decoder -> 16-bit WAV)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/BenchChain.h"
#include "decoders/CDecWav.h"
#include "decoders/CDecWma.h"
#include "encoders/CEncWav.h"
#include "encoders/CEncWma.h"
#include "support/DirectChain.h"

namespace {

// Opens the decoder first, then overwrites the record's nSamplesPerSec and nChannels with the
// input's format, so Params needs both fields. Its other fields pass unchanged to the encoder's
// Open.
template <class Decoder, class Encoder, class Params>
bool Convert(const char* in, const char* out, Params params) {
    auto decoder = std::make_unique<Decoder>(in);
    if (!decoder->Open())
        return SayRefusal(decoder->OpenStatus());
    params.nSamplesPerSec = decoder->Format().nSamplesPerSec;
    params.nChannels = decoder->Format().nChannels;
    // The encoder is created only once the decoder's format is known.
    auto encoder = std::make_unique<Encoder>(out);
    if (!encoder->Open(params))
        return SayRefusal(encoder->OpenStatus());
    // A false result from the chain prints nothing here; main adds its generic failure line.
    return RunDirectChain(std::move(decoder), std::move(encoder));
}

} // namespace

int main(int argc, char** argv) {
    bool ok = false;
    // Words after the sixth are ignored, and a non-numeric rate becomes 0 through atoi.
    if (argc >= 5 && std::strcmp(argv[1], "encode") == 0) {
        const auto kbps = static_cast<uint32_t>(std::atoi(argv[4]));
        // Variable rate is chosen only when the sixth word is exactly "vbr".
        const int16_t vbr = argc >= 6 && std::strcmp(argv[5], "vbr") == 0 ? 1 : 0;
        ok = Convert<CDecWav, CEncWma>(argv[2], argv[3], WmaParams{0, 0, kbps, vbr});
    } else if (argc >= 4 && std::strcmp(argv[1], "decode") == 0) {
        ok = Convert<CDecWma, CEncWav>(argv[2], argv[3], WavParams{0, 0, 16});
    } else {
        std::fprintf(stderr, "usage: wma_bench encode IN.wav OUT.wma KBPS [vbr] | "
                             "decode IN.wma OUT.wav\n");
        return 2;
    }
    // No timing is printed; failure gives 1 and success gives 0.
    if (!ok) {
        std::fprintf(stderr, "wma_bench: failed\n");
        return 1;
    }
    return 0;
}
