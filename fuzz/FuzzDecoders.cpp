// libFuzzer harness for the file decoders. Built once per decoder (the
// extension comes from DRELVOX_FUZZ_EXTENSION), so each keeps its own corpus.
// DRELVOX_FUZZ_EXTENDED reads as the command does by default; with the
// extension ".xyz", which names no format, every input goes through the
// content sniffing to a decoder of ours or FFmpeg's.
//
// Every input goes the way a file from a user goes: the decoder is chosen by
// extension, opened by name, refused when the caller would refuse its channel
// count, and otherwise decoded to the end through a real block graph into a
// WAV sink writing to /dev/null, with the duration and progress asked for as
// the control asks for them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "encoders/CEncWav.h"
#include "framework/SSystem.h"
#include "job/DecoderFactory.h"
#include "support/DirectChain.h"

#ifndef DRELVOX_FUZZ_EXTENSION
#error "DRELVOX_FUZZ_EXTENSION names the decoder's file extension, e.g. \".wav\""
#endif

#ifdef DRELVOX_FUZZ_EXTENDED
constexpr ReadingMode kReading = ReadingMode::Extended;
#else
constexpr ReadingMode kReading = ReadingMode::Strict;
#endif

namespace {

// One file per process: libFuzzer's jobs and workers are separate processes.
const std::string& InputPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() /
         ("drelvox-fuzz-" + std::to_string(getpid()) + DRELVOX_FUZZ_EXTENSION))
            .string();
    return path;
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && written;
}

struct RemoveAtExit {
    ~RemoveAtExit() { std::remove(InputPath().c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RemoveAtExit cleanup;
    const std::string& path = InputPath();
    if (!WriteInput(path, data, size))
        return 0;

    // The duration is asked of a fresh decoder before anything else opens it.
    if (auto probe = CreateDecoderForFile(path.c_str(), kReading))
        (void)probe->GetDuration();

    // Strict: the name's decoder; extended: the name's, else the content's,
    // else FFmpeg's.
    std::unique_ptr<CDecoder> decoder = OpenDecoderForFile(path, kReading).decoder;
    if (!decoder)
        return 0;
    (void)decoder->GetDuration();
    (void)decoder->GetProgress();
    const WAVEFORMATEX format = decoder->Format();
    if (format.nChannels != 1 && format.nChannels != 2)
        return 0;

    auto sink = std::make_unique<CEncWav>("/dev/null");
    const WavParams params{format.nSamplesPerSec, format.nChannels, 16};
    if (!sink->Open(params))
        return 0;

    CDecoder* running = decoder.get();
    SSystem graph;
    BuildDirectChain(graph, std::move(decoder), std::move(sink));
    graph.Execute();
    (void)running->GetProgress();
    (void)running->GetDuration();
    return 0;
}
