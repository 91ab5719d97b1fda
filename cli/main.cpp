// drelvox: command-line front end.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/ProgressBar.h"
#include "encoders/CEncWav.h"
#include "engine/CConverter.h"
#include "engine/DecoderFactory.h"
#include "engine/JobMessages.h"
#include "engine/Result.h"
#include "platform/CMessageWindow.h"
#include "platform/CThread.h"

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
    "usage: drelvox convert IN OUT [options]\n"
    "Converts IN to OUT.\n"
    "  --format wav   output format (default: from OUT's extension)\n"
    "  --bits N       bits per sample of a WAV output: 8, 16, 24 or 32 (default: the input's)\n"
    "  --rate HZ      sample rate of the output (default: the input's)\n"
    "  --channels N   channels of the output, 1 or 2 (default: the input's)\n"
    "  --volume PCT   volume in percent, 10 to 500 (default 100; clamped into that range)\n"
    "  --begin MS     start of the converted part, in ms from the start of IN (default 0)\n"
    "  --end MS       end of the converted part in ms; 0 or not after --begin: the end of IN\n"
    "  --quiet        no progress bar (it is drawn on stderr only when that is a terminal)\n";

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

// Whole decimal number within [low, high]; nothing else accepted.
bool ParseNumber(const std::string& text, long long low, long long high, long long* value) {
    long long parsed = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, parsed);
    if (error != std::errc() || end != last || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

struct ConvertOptions {
    std::vector<std::string> files;
    std::string format = "wav";
    long long bits = 0;     // 0: the input's
    long long rate = 0;     // 0: the input's
    long long channels = 0; // 0: the input's
    long long volume = 100;
    long long begin = 0;
    long long end = 0;
    bool quiet = false;
};

// False on anything the usage does not allow.
bool ParseConvertOptions(const std::vector<std::string>& args, ConvertOptions* options) {
    constexpr long long kInt32Min = INT32_MIN, kInt32Max = INT32_MAX;
    const struct {
        const char* name;
        long long* value;
        long long low, high;
    } numbers[] = {
        {"--bits", &options->bits, 1, 64},
        {"--rate", &options->rate, 1, kInt32Max},
        {"--channels", &options->channels, 1, 65535},
        {"--volume", &options->volume, kInt32Min, kInt32Max},
        {"--begin", &options->begin, kInt32Min, kInt32Max},
        {"--end", &options->end, kInt32Min, kInt32Max},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--quiet") {
            options->quiet = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            options->files.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size())
            return false;
        const std::string& value = args[++i];
        if (arg == "--format") {
            options->format = value;
            continue;
        }
        bool known = false;
        for (const auto& number : numbers) {
            if (arg != number.name)
                continue;
            if (!ParseNumber(value, number.low, number.high, number.value))
                return false;
            known = true;
        }
        if (!known)
            return false;
    }
    return options->files.size() == 2 && options->format == "wav";
}

// The resampler's library converts within this factor either way.
bool RateWithinReach(uint32_t from, uint32_t to) {
    return static_cast<double>(to) <= 256.0 * from && static_cast<double>(from) <= 256.0 * to;
}

// Runs the job on a worker thread the way the control does: a hidden message
// window on this thread takes the worker's reports, this thread pumps until
// the job is done. Returns the exit status.
int RunJob(std::unique_ptr<JobStartInfo> job, bool showProgress) {
    const CEncoder* output = job->sink.get();
    ProgressBar bar(stderr, showProgress);
    bool done = false;
    bool ran = false;
    bool writeFailed = false;
    platform::CMessageWindow window(
        [&](uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) -> platform::LRESULT {
            if (message == WM_JOB_EVENT && wParam == 1) {
                bar.Show(static_cast<long>(lParam));
            } else if (message == WM_JOB_DONE) {
                // The worker waits in this send and deletes the graph only
                // afterwards, so the sink is still there to ask.
                ran = lParam == 1;
                writeFailed = output->WriteFailed();
                done = true;
            }
            return 0;
        });
    job->messageWindow = window.Handle();
    const auto started = job->started;
    platform::CThread worker([job = std::move(job)]() mutable { ConverterThread(std::move(job)); });
    started->Wait();
    platform::PumpUntil([&] { return done; });
    worker.Join();
    bar.Done();

    if (!ran) {
        SetResult(21);
        return FailWithLastResult();
    }
    if (writeFailed) {
        SetResult(9);
        return FailWithLastResult();
    }
    return 0;
}

int Convert(const std::vector<std::string>& args) {
    if (WantsHelp(args))
        return Usage(kConvertUsage, 0);
    ConvertOptions options;
    if (!ParseConvertOptions(args, &options))
        return Usage(kConvertUsage, 2);

    auto decoder = OpenDecoder(options.files[0]);
    if (!decoder)
        return FailWithLastResult();
    const WAVEFORMATEX& in = decoder->format;
    if (in.nChannels != 1 && in.nChannels != 2) {
        SetResult(24);
        return FailWithLastResult();
    }
    WavParams params{options.rate ? static_cast<uint32_t>(options.rate) : in.nSamplesPerSec,
                     static_cast<uint16_t>(options.channels ? options.channels : in.nChannels),
                     static_cast<uint16_t>(options.bits ? options.bits : in.wBitsPerSample)};
    // Refused before OUT is created, so a bad request leaves no empty file.
    if (params.nChannels != 1 && params.nChannels != 2) {
        SetResult(25);
        return FailWithLastResult();
    }
    if (!RateWithinReach(in.nSamplesPerSec, params.nSamplesPerSec)) {
        std::fprintf(stderr, "drelvox: --rate %u is more than 256 times away from the input's %u Hz\n",
                     params.nSamplesPerSec, in.nSamplesPerSec);
        return 2;
    }
    auto encoder = std::make_unique<CEncWav>(options.files[1].c_str());
    if (!encoder->Open(&params))
        return FailWithLastResult();

    auto job = std::make_unique<JobStartInfo>();
    job->decoder = std::move(decoder);
    job->sink = std::move(encoder);
    // As the control's volume property does.
    job->volumePercent = static_cast<int32_t>(std::clamp(options.volume, 10LL, 500LL));
    job->selectionBegin = static_cast<int32_t>(options.begin);
    job->selectionEnd = static_cast<int32_t>(options.end);
    return RunJob(std::move(job), !options.quiet && isatty(fileno(stderr)));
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
