// Drives the MMF encoder for the benchmark, with nothing else in the chain:
//   mmf_bench IN.wav OUT.mmf [pcm]   (WAV decoder -> MMF encoder, ADPCM
//                                     unless pcm, at the input's rate)
// The SMAF libraries are found beside the library, where the build puts them.
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/BenchChain.h"
#include "decoders/CDecWav.h"
#include "encoders/CEncMmf.h"
#include "support/DirectChain.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "pcm") != 0)) {
        std::fprintf(stderr, "usage: mmf_bench IN.wav OUT.mmf [pcm]\n");
        return 2;
    }
    auto decoder = std::make_unique<CDecWav>(argv[1]);
    if (!decoder->Open()) {
        SayRefusal(decoder->OpenStatus());
        return 1;
    }
    auto encoder = std::make_unique<CEncMmf>(argv[2]);
    const MmfParams params{decoder->Format().nSamplesPerSec, decoder->Format().nChannels,
                           static_cast<uint16_t>(argc == 4 ? 0 : 1)};
    if (!encoder->Open(params)) {
        SayRefusal(encoder->OpenStatus());
        return 1;
    }
    if (!RunDirectChain(std::move(decoder), std::move(encoder))) {
        std::fprintf(stderr, "conversion failed\n");
        return 1;
    }
    return 0;
}
