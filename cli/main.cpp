// drelvox: command-line front end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decoders/CDecWav.h"
#include "encoders/CEncWav.h"
#include "engine/DecoderFactory.h"
#include "engine/Result.h"
#include "engine/DirectChain.h"

namespace {

constexpr const char* kUsage =
    "usage: drelvox <command> [options]\n"
    "\n"
    "commands:\n"
    "  info FILE [--json]           duration and PCM format of an input file\n"
    "  convert IN OUT [options]     convert IN to OUT\n"
    "\n"
    "Run 'drelvox <command> --help' for the options of a command.\n";

constexpr const char* kInfoUsage =
    "usage: drelvox info FILE [--json]\n"
    "Prints the duration in ms and the channels, sample rate and bits per sample\n"
    "the decoder reads from FILE. --json prints one JSON object.\n";

constexpr const char* kConvertUsage =
    "usage: drelvox convert IN OUT [--format wav] [--bits N]\n"
    "Converts IN to OUT.\n"
    "  --format wav   output format (default: from OUT's extension)\n"
    "  --bits N       bits per sample of a WAV output: 8, 16, 24 or 32 (default: the input's)\n";

int FailWithLastResult() {
    std::fprintf(stderr, "%s\n", GetLastResultText().c_str());
    return 1;
}

int Usage(const char* text, int status) {
    std::fputs(text, status == 0 ? stdout : stderr);
    return status;
}

bool WantsHelp(const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (arg == "--help" || arg == "-h")
            return true;
    return false;
}

std::unique_ptr<CDecoder> OpenDecoder(const std::string& name) {
    auto decoder = CreateDecoderForFile(name.c_str());
    if (!decoder) {
        SetResult(5);
        return nullptr;
    }
    if (!decoder->Open())
        return nullptr;
    return decoder;
}

int Info(const std::vector<std::string>& args) {
    if (WantsHelp(args))
        return Usage(kInfoUsage, 0);
    std::string file;
    bool json = false;
    for (const auto& arg : args) {
        if (arg == "--json")
            json = true;
        else if (file.empty() && arg.rfind("--", 0) != 0)
            file = arg;
        else
            return Usage(kInfoUsage, 2);
    }
    if (file.empty())
        return Usage(kInfoUsage, 2);
    auto decoder = OpenDecoder(file);
    if (!decoder)
        return FailWithLastResult();
    const int duration = decoder->GetDuration();
    const WAVEFORMATEX& f = decoder->format;
    if (json)
        std::printf("{\"duration_ms\": %d, \"channels\": %u, \"sample_rate\": %u, "
                    "\"bits_per_sample\": %u}\n",
                    duration, f.nChannels, f.nSamplesPerSec, f.wBitsPerSample);
    else
        std::printf("duration: %d ms\nchannels: %u\nsample rate: %u Hz\nbits per sample: %u\n",
                    duration, f.nChannels, f.nSamplesPerSec, f.wBitsPerSample);
    return 0;
}

int Convert(const std::vector<std::string>& args) {
    if (WantsHelp(args))
        return Usage(kConvertUsage, 0);
    std::vector<std::string> files;
    std::string format = "wav";
    int bits = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if ((arg == "--format" || arg == "--bits") && i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (arg == "--format")
                format = value;
            else
                bits = std::atoi(value.c_str());
        } else if (arg == "--quiet") {
            // No progress display yet.
        } else if (arg.rfind("--", 0) != 0) {
            files.push_back(arg);
        } else {
            return Usage(kConvertUsage, 2);
        }
    }
    if (files.size() != 2 || format != "wav")
        return Usage(kConvertUsage, 2);

    auto decoder = OpenDecoder(files[0]);
    if (!decoder)
        return FailWithLastResult();
    if (decoder->format.nChannels != 1 && decoder->format.nChannels != 2) {
        SetResult(24);
        return FailWithLastResult();
    }
    auto encoder = std::make_unique<CEncWav>(files[1].c_str());
    WavParams params{decoder->format.nSamplesPerSec, decoder->format.nChannels,
                     static_cast<uint16_t>(bits ? bits : decoder->format.wBitsPerSample)};
    if (!encoder->Open(&params))
        return FailWithLastResult();

    if (!RunDirectChain(std::move(decoder), std::move(encoder))) {
        SetResult(9);
        return FailWithLastResult();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage(kUsage, 2);
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help")
        return Usage(kUsage, 0);
    if (command == "info")
        return Info(args);
    if (command == "convert")
        return Convert(args);
    std::fprintf(stderr, "drelvox: unknown command '%s'\n", command.c_str());
    return Usage(kUsage, 2);
}
