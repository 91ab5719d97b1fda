// Drives the Ogg Vorbis codecs for the benchmark, with nothing else in the
// chain:
//   ogg_bench encode IN.wav OUT.ogg QUALITY   (WAV decoder -> Ogg encoder)
//   ogg_bench decode IN.ogg OUT.wav           (Ogg decoder -> 16-bit WAV)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench/BenchChain.h"
#include "decoders/CDecOgg.h"
#include "decoders/CDecWav.h"
#include "encoders/CEncOgg.h"
#include "encoders/CEncWav.h"
#include "support/DirectChain.h"

namespace {

// Exit status 2 is for a misused command line; 1 is for a refused or failed conversion.
int Usage() {
    std::fprintf(stderr, "usage: ogg_bench encode IN.wav OUT.ogg QUALITY\n"
                         "       ogg_bench decode IN.ogg OUT.wav\n");
    return 2;
}

// Turns the false from SayRefusal into exit status 1, so main can return it directly.
int Refused(const Status& status) {
    SayRefusal(status);
    return 1;
}

// The chain takes ownership of both codecs. A failure here is reported as a write error, since
// both opens have already succeeded by then.
bool Run(std::unique_ptr<CDecoder> decoder, std::unique_ptr<CEncoder> encoder) {
    if (!RunDirectChain(std::move(decoder), std::move(encoder))) {
        std::fprintf(stderr, "write error\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Exactly five words are required; an extra word makes the command fall to Usage.
    if (argc == 5 && std::strcmp(argv[1], "encode") == 0) {
        auto decoder = std::make_unique<CDecWav>(argv[2]);
        if (!decoder->Open())
            return Refused(decoder->OpenStatus());
        // The encoder is created only after the decoder has opened, because its parameters come
        // from the decoder's format.
        auto encoder = std::make_unique<CEncOgg>(argv[3]);
        // atoi gives 0 for a quality that is not a number.
        const OggParams params{decoder->Format().nSamplesPerSec, decoder->Format().nChannels,
                               static_cast<int32_t>(std::atoi(argv[4]))};
        if (!encoder->Open(params))
            return Refused(encoder->OpenStatus());
        return Run(std::move(decoder), std::move(encoder)) ? 0 : 1;
    }
    // Decoding takes exactly four words and always writes 16-bit WAV.
    if (argc == 4 && std::strcmp(argv[1], "decode") == 0) {
        auto decoder = std::make_unique<CDecOgg>(argv[2]);
        if (!decoder->Open())
            return Refused(decoder->OpenStatus());
        auto encoder = std::make_unique<CEncWav>(argv[3]);
        const WavParams params{decoder->Format().nSamplesPerSec, decoder->Format().nChannels, 16};
        if (!encoder->Open(params))
            return Refused(encoder->OpenStatus());
        return Run(std::move(decoder), std::move(encoder)) ? 0 : 1;
    }
    // Any other shape or word count prints the usage. This program prints no timing; only its exit
    // status reports the result.
    return Usage();
}
