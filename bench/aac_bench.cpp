// Times one file conversion through the block graph:
//   aac_bench encode in.wav out.aac|out.m4a <quality>   (form by extension)
//   aac_bench decode in.aac|in.m4a out.wav
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/BenchChain.h"
#include "decoders/CDecAac.h"
#include "decoders/CDecWav.h"
#include "encoders/CEncAac.h"
#include "encoders/CEncWav.h"

namespace {

// Exit status 2 marks a misused command line, apart from 1 for a conversion that failed.
int Usage() {
    std::fprintf(stderr, "usage: aac_bench encode in.wav out.aac|out.m4a quality | "
                         "decode in.aac|in.m4a out.wav\n");
    return 2;
}

// Compares the last strlen(tail) bytes; a text shorter than the tail is false before any compare.
// The match is case-sensitive: "x.m4a" matches ".m4a", but "x.M4A" does not.
bool EndsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool Encode(const char* in, const char* out, int32_t quality) {
    // Any other output name gets the non-MP4 form from CEncAac.
    const bool mp4 = EndsWith(out, ".m4a") || EndsWith(out, ".mp4");
    return ConvertDirect(std::make_unique<CDecWav>(in), std::make_unique<CEncAac>(out, mp4),
                         [quality](const WAVEFORMATEX& input) {
                             // Rate and channels come from the WAV decoder's format once it is
                             // open; only the quality comes from the command line.
                             return AacParams{input.nSamplesPerSec, input.nChannels, quality};
                         });
}

bool Decode(const char* in, const char* out) {
    return ConvertDirect(std::make_unique<CDecAac>(in), std::make_unique<CEncWav>(out),
                         [](const WAVEFORMATEX& input) {
                             return WavParams{input.nSamplesPerSec, input.nChannels, 16};
                         });
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return Usage();
    // The clock starts before either codec opens, so the seconds include opening both files, and
    // they are printed even when the conversion failed.
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    // "encode" with only four words matches neither branch and ends in Usage; atoi turns a
    // non-numeric quality into 0.
    if (std::strcmp(argv[1], "encode") == 0 && argc >= 5)
        ok = Encode(argv[2], argv[3], std::atoi(argv[4]));
    else if (std::strcmp(argv[1], "decode") == 0)
        ok = Decode(argv[2], argv[3]);
    else
        return Usage();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", seconds);
    return ok ? 0 : 1;
}
