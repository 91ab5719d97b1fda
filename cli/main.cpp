// drelvox: command-line front end. `convert` and `play` drive the control
// object the way any host does: this thread creates it, connects an event
// sink and pumps messages until the job is over.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliEventSink.h"
#include "cli/ProgressBar.h"
#include "control/CVarnelle.h"
#include "control/CWorkerLock.h"
#include "encoders/CEncMp3.h"
#include "engine/DecoderFactory.h"
#include "engine/Result.h"
#include "platform/Messaging.h"
#include "platform/WaveOut.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130; // 128 + SIGINT, as shells report it

constexpr const char* kUsage =
    "usage: drelvox <command> [options]\n"
    "\n"
    "commands:\n"
    "  info FILE [--json]           duration and PCM format of an input file\n"
    "  convert IN OUT [options]     convert IN to OUT\n"
    "  play FILE [options]          play FILE\n"
    "  caps                         which optional formats are available\n"
    "\n"
    "Run 'drelvox <command> --help' for the options of a command.\n";

constexpr const char* kInfoUsage =
    "usage: drelvox info FILE [--json]\n"
    "Prints the duration in ms and the channels, sample rate and bits per sample\n"
    "the decoder reads from FILE. --json prints one JSON object.\n";

constexpr const char* kConvertUsage =
    "usage: drelvox convert IN OUT [options]\n"
    "Converts IN to OUT in the format of OUT's extension: .wav, .mp3 or .ogg (.wma,\n"
    ".aac, .mp4, .m4a, .mmf and .amr are recognised but not available yet); WAV\n"
    "for any other name.\n"
    "  --format F      output format by name (wav, mp3, ogg, ...), whatever OUT's extension\n"
    "  --rate HZ       sample rate of the output (default: the input's; for mp3 at least\n"
    "                  8000, the lowest MPEG audio rate); mp3: LAME may write a lower rate\n"
    "                  than asked when the bit rate is low\n"
    "  --channels N    channels of the output, 1 or 2 (default: the input's)\n"
    "  --bits N        wav: 8, 16, 24 or 32 bits per sample (default: the input's)\n"
    "  --bitrate KBPS  mp3, wma: bit rate in kbit/s, the upper bound with --vbr (default 128)\n"
    "  --vbr           mp3, wma: variable bit rate\n"
    "  --quality Q     ogg, aac, mp4: quality 0 to 100 (default 50 for ogg, 100 otherwise)\n"
    "  --adpcm         mmf: ADPCM instead of PCM\n"
    "  --mode M        amr: mode 0 to 7 (default 7, 12.2 kbit/s)\n"
    "  --dtx           amr: discontinuous transmission\n"
    "  --volume PCT    volume in percent, 10 to 500 (default 100; clamped into that range)\n"
    "  --begin MS      start of the converted part, in ms from the start of IN (default 0)\n"
    "  --end MS        end of the converted part in ms; 0 or not after --begin: the end of IN\n"
    "  --quiet         no progress bar (it is drawn on stderr only when that is a terminal)\n"
    "Ctrl-C stops the conversion; OUT keeps what was converted, complete (exit 130).\n";

constexpr const char* kPlayUsage =
    "usage: drelvox play FILE [options]\n"
    "Plays FILE to its end (or the end of the selection), or until Ctrl-C (exit 130).\n"
    "  --loop          start again at each end, until Ctrl-C\n"
    "  --volume PCT    volume in percent, 10 to 500 (default 100; clamped into that range)\n"
    "  --begin MS      start of the selection, in ms (default 0)\n"
    "  --end MS        end of the selection in ms; 0 or not after --begin: the end of FILE\n"
    "  --start MS      where playback starts, in ms; ignored below --begin (default 0)\n"
    "  --device D      default: the system's sound output; null: plays in silence, in real time\n"
    "  --quiet         no position display (it is shown on stderr only when that is a terminal)\n";

constexpr const char* kCapsUsage =
    "usage: drelvox caps\n"
    "Prints whether WMA input, WMA output and MMF output are available.\n";

// Set by the SIGINT handler, read by the pump loop: the handler does
// nothing else, since it may interrupt any call of this thread.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

void CatchInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the process at once, should the stop hang.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

int FailWithLastResult() {
    std::fprintf(stderr, "%s\n", GetLastResultText().c_str());
    return kExitFailure;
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

BSTR Wide(const std::string& text) { return NarrowToBstr(text); }

void PutString(HRESULT (CVarnelle::*put)(BSTR), CVarnelle& control, const std::string& text) {
    BSTR wide = Wide(text);
    (control.*put)(wide);
    SysFreeString(wide);
}

// ---- options ---------------------------------------------------------------

enum class Format { Wav, Mp3, Ogg, Wma, Aac, Mp4, Mmf, Amr, Unknown };

struct FormatName {
    const char* name;
    Format format;
};
constexpr FormatName kFormats[] = {
    {"wav", Format::Wav}, {"mp3", Format::Mp3}, {"ogg", Format::Ogg},
    {"wma", Format::Wma}, {"aac", Format::Aac}, {"mp4", Format::Mp4},
    {"m4a", Format::Mp4}, {"mmf", Format::Mmf}, {"amr", Format::Amr},
};

Format FormatNamed(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& f : kFormats)
        if (name == f.name)
            return f.format;
    return Format::Unknown;
}

Format FormatOfFile(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return Format::Unknown;
    return FormatNamed(path.substr(dot + 1));
}

// One command-line option. A value option stores into `number` within
// [low, high]; a flag sets `flag`. `formats` lists the conversion formats
// whose method takes it (empty: every format).
struct Option {
    const char* name;
    long long* number;
    long long low, high;
    bool* flag;
    std::vector<Format> formats;
    bool given = false;
};

constexpr long long kInt32Min = INT32_MIN;
constexpr long long kInt32Max = INT32_MAX;

// Parses args into options and positional words; false on anything unknown
// or malformed (the caller prints the usage).
bool ParseOptions(const std::vector<std::string>& args, std::vector<Option>& options,
                  std::vector<std::string>& words) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            words.push_back(arg);
            continue;
        }
        auto option = std::find_if(options.begin(), options.end(),
                                   [&](const Option& o) { return arg == o.name; });
        if (option == options.end())
            return false;
        option->given = true;
        if (option->flag) {
            *option->flag = true;
            continue;
        }
        if (i + 1 >= args.size() ||
            !ParseNumber(args[++i], option->low, option->high, option->number))
            return false;
    }
    return true;
}

// ---- running a job -----------------------------------------------------------

// Pumps this thread's messages until the job's worker has ended, calling
// idle() between waits. The first Ctrl-C stops the job; the pump then goes
// on until the worker has finished its output. Returns whether the job was
// interrupted.
bool PumpUntilJobEnds(CVarnelle& control, const std::function<void()>& idle = {}) {
    bool stopped = false;
    // The worker ends only after its done message has been handled here, so
    // no worker left means the object is idle (a loop's next pass starts
    // before the old worker goes).
    while (CWorkerLock::Running() > 0) {
        if (!control.IsBusy()) {
            // The done message has been handled and the worker is only
            // returning: no message of ours is to come, so wait for its end
            // itself rather than for a pump time-out.
            CWorkerLock::WaitForNone(50);
            continue;
        }
        platform::WaitAndDispatch(50);
        if (interrupted && !stopped) {
            control.PlayStop();
            stopped = true;
        }
        if (idle)
            idle();
    }
    return stopped || interrupted;
}

struct InputFormat {
    bool known = false;
    WAVEFORMATEX format{};
};

// The input's own format, read through a decoder as the control will read
// it. Unknown when that fails: the control's start then fails the same way
// and says why.
InputFormat ProbeInput(const std::string& path) {
    InputFormat input;
    auto decoder = CreateDecoderForFile(path.c_str());
    if (decoder && decoder->Open()) {
        input.known = true;
        input.format = decoder->format;
    }
    return input;
}

bool SupportedChannels(long long channels) { return channels == 1 || channels == 2; }

// The input's rate, unless the output format cannot carry it: MPEG audio
// has no rate below 8 kHz, and the chain resamples up to that.
uint32_t DefaultRate(Format format, uint32_t inputRate) {
    if (format == Format::Mp3)
        return std::max(inputRate, CEncMp3::kMinRate);
    return inputRate;
}

// The resampler converts within this factor either way.
bool RateWithinReach(uint32_t from, uint32_t to) {
    return static_cast<double>(to) <= 256.0 * from && static_cast<double>(from) <= 256.0 * to;
}

// ---- commands ----------------------------------------------------------------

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
            return Usage(kInfoUsage, kExitUsage);
    }
    if (file.empty())
        return Usage(kInfoUsage, kExitUsage);
    auto decoder = CreateDecoderForFile(file.c_str());
    if (!decoder) {
        SetResult(5);
        return FailWithLastResult();
    }
    if (!decoder->Open())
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

struct ConvertSettings {
    long long rate = 0, channels = 0, bits = 0; // 0: the input's
    long long bitrate = 128;
    long long quality = -1; // -1: the format's default
    long long mode = 7;
    long long volume = 100, begin = 0, end = 0;
    bool vbr = false, adpcm = false, dtx = false, quiet = false;
    std::string format;
};

VARIANT_BOOL StartConversion(CVarnelle& control, Format format, const ConvertSettings& s) {
    const auto rate = static_cast<LONG>(s.rate);
    const auto channels = static_cast<short>(s.channels);
    const VARIANT_BOOL vbr = s.vbr ? 1 : 0;
    const long long quality = s.quality >= 0 ? s.quality : format == Format::Ogg ? 50 : 100;
    switch (format) {
    case Format::Wav:
        return control.ConvertToWav(rate, channels, static_cast<short>(s.bits));
    case Format::Mp3:
        return control.ConvertToMp3(rate, channels, static_cast<LONG>(s.bitrate), vbr);
    case Format::Ogg:
        return control.ConvertToOgg(rate, channels, static_cast<int>(quality));
    case Format::Wma:
        return control.ConvertToWma(rate, channels, static_cast<LONG>(s.bitrate), vbr);
    case Format::Aac:
        return control.ConvertToAac(rate, channels, static_cast<LONG>(quality));
    case Format::Mp4:
        return control.ConvertToMp4(rate, channels, static_cast<LONG>(quality));
    case Format::Mmf:
        return control.ConvertToMmf(rate, channels, s.adpcm ? 1 : 0);
    case Format::Amr:
        return control.ConvertToAmr(static_cast<short>(s.mode), s.dtx ? 1 : 0);
    case Format::Unknown:
        break;
    }
    return 0;
}

int Convert(const std::vector<std::string>& args) {
    if (WantsHelp(args))
        return Usage(kConvertUsage, 0);
    ConvertSettings s;
    bool formatGiven = false;
    std::vector<std::string> rest;
    // --format takes a word, not a number: take it out first.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--format") {
            if (i + 1 >= args.size())
                return Usage(kConvertUsage, kExitUsage);
            s.format = args[++i];
            formatGiven = true;
        } else {
            rest.push_back(args[i]);
        }
    }
    const std::vector<Format> any;
    std::vector<Option> options = {
        {"--rate",
         &s.rate,
         1,
         kInt32Max,
         nullptr,
         {Format::Wav, Format::Mp3, Format::Ogg, Format::Wma, Format::Aac, Format::Mp4,
          Format::Mmf}},
        {"--channels",
         &s.channels,
         1,
         32767,
         nullptr,
         {Format::Wav, Format::Mp3, Format::Ogg, Format::Wma, Format::Aac, Format::Mp4,
          Format::Mmf}},
        {"--bits", &s.bits, 1, 32767, nullptr, {Format::Wav}},
        {"--bitrate", &s.bitrate, 1, kInt32Max, nullptr, {Format::Mp3, Format::Wma}},
        {"--vbr", nullptr, 0, 0, &s.vbr, {Format::Mp3, Format::Wma}},
        {"--quality", &s.quality, 0, 100, nullptr, {Format::Ogg, Format::Aac, Format::Mp4}},
        {"--adpcm", nullptr, 0, 0, &s.adpcm, {Format::Mmf}},
        {"--mode", &s.mode, 0, 7, nullptr, {Format::Amr}},
        {"--dtx", nullptr, 0, 0, &s.dtx, {Format::Amr}},
        {"--volume", &s.volume, kInt32Min, kInt32Max, nullptr, any},
        {"--begin", &s.begin, kInt32Min, kInt32Max, nullptr, any},
        {"--end", &s.end, kInt32Min, kInt32Max, nullptr, any},
        {"--quiet", nullptr, 0, 0, &s.quiet, any},
    };
    std::vector<std::string> files;
    if (!ParseOptions(rest, options, files) || files.size() != 2)
        return Usage(kConvertUsage, kExitUsage);
    const std::string& in = files[0];
    const std::string& out = files[1];
    // An output name without a known extension (a device, say) gets WAV.
    Format format = formatGiven ? FormatNamed(s.format) : FormatOfFile(out);
    if (!formatGiven && format == Format::Unknown)
        format = Format::Wav;
    if (format == Format::Unknown) {
        std::fprintf(stderr, "drelvox: unknown output format '%s'\n", s.format.c_str());
        return kExitUsage;
    }
    for (const Option& option : options) {
        if (option.given && !option.formats.empty() &&
            std::find(option.formats.begin(), option.formats.end(), format) ==
                option.formats.end()) {
            std::fprintf(stderr, "drelvox: %s does not apply to this output format\n", option.name);
            return kExitUsage;
        }
    }

    const InputFormat input = ProbeInput(in);
    if (input.known) {
        const WAVEFORMATEX& f = input.format;
        const bool rateGiven = s.rate != 0;
        if (!rateGiven)
            s.rate = DefaultRate(format, f.nSamplesPerSec);
        if (!s.channels)
            s.channels = f.nChannels;
        if (!s.bits)
            s.bits = f.wBitsPerSample;
        // Refused here, before the encoder creates OUT: a refused request
        // leaves no file behind. A refused input says so first.
        if (SupportedChannels(f.nChannels) && !SupportedChannels(s.channels)) {
            SetResult(25);
            return FailWithLastResult();
        }
        if (format != Format::Amr && rateGiven &&
            !RateWithinReach(f.nSamplesPerSec, static_cast<uint32_t>(s.rate))) {
            std::fprintf(stderr,
                         "drelvox: --rate %lld is more than 256 times away from the "
                         "input's %u Hz\n",
                         s.rate, f.nSamplesPerSec);
            return kExitUsage;
        }
    }

    ProgressBar bar(stderr, !s.quiet && isatty(fileno(stderr)));
    // Declared before the control, which releases it when destroyed.
    CliEventSink sink([&](DISPID event, LONG argument) {
        if (event == DISPID_OnConvertProgress)
            bar.Show(argument);
    });
    CVarnelle control;
    uint32_t cookie = 0;
    control.Advise(&sink, &cookie);
    PutString(&CVarnelle::put_InputFile, control, in);
    PutString(&CVarnelle::put_OutputFile, control, out);
    control.put_VolumePercent(static_cast<LONG>(std::clamp(s.volume, 10LL, 500LL)));
    control.put_SelectionBegin(static_cast<LONG>(s.begin));
    control.put_SelectionEnd(static_cast<LONG>(s.end));

    CatchInterrupt();
    if (!StartConversion(control, format, s))
        return FailWithLastResult();
    const bool stopped = PumpUntilJobEnds(control);
    bar.Done();
    // The control reports a short write (a full disk, say) as the last
    // result when the job ends.
    const bool writeFailed = GetLastResultText() == ResultMessage(9);
    if (writeFailed)
        FailWithLastResult();
    if (stopped)
        return kExitInterrupted;
    return writeFailed ? kExitFailure : 0;
}

// "m:ss.s" for a position display.
std::string FormatTime(long ms) {
    if (ms < 0)
        ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
    return text;
}

int Play(const std::vector<std::string>& args) {
    if (WantsHelp(args))
        return Usage(kPlayUsage, 0);
    std::string device = "default";
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--device") {
            if (i + 1 >= args.size())
                return Usage(kPlayUsage, kExitUsage);
            device = args[++i];
        } else {
            rest.push_back(args[i]);
        }
    }
    if (device != "default" && device != "null")
        return Usage(kPlayUsage, kExitUsage);
    long long volume = 100, begin = 0, end = 0, start = 0;
    bool loop = false, quiet = false;
    std::vector<Option> options = {
        {"--loop", nullptr, 0, 0, &loop, {}},
        {"--volume", &volume, kInt32Min, kInt32Max, nullptr, {}},
        {"--begin", &begin, kInt32Min, kInt32Max, nullptr, {}},
        {"--end", &end, kInt32Min, kInt32Max, nullptr, {}},
        {"--start", &start, kInt32Min, kInt32Max, nullptr, {}},
        {"--quiet", nullptr, 0, 0, &quiet, {}},
    };
    std::vector<std::string> files;
    if (!ParseOptions(rest, options, files) || files.size() != 1)
        return Usage(kPlayUsage, kExitUsage);

    if (device == "null")
        WaveOutUseNullDevice();
    else
        WaveOutUseSystemDevice("default");

    const bool display = !quiet && isatty(fileno(stderr));
    LONG duration = 0;
    bool shown = false;
    auto show = [&](LONG position) {
        if (!display)
            return;
        std::fprintf(stderr, "\r%s / %s ", FormatTime(position).c_str(),
                     FormatTime(duration).c_str());
        std::fflush(stderr);
        shown = true;
    };
    // Declared before the control, which releases it when destroyed.
    CliEventSink sink([&](DISPID event, LONG argument) {
        if (event == DISPID_OnPlayPosition)
            show(argument);
    });
    CVarnelle control;
    uint32_t cookie = 0;
    control.Advise(&sink, &cookie);
    PutString(&CVarnelle::put_InputFile, control, files[0]);
    control.get_Duration(&duration);
    control.put_VolumePercent(static_cast<LONG>(std::clamp(volume, 10LL, 500LL)));
    control.put_SelectionBegin(static_cast<LONG>(begin));
    control.put_SelectionEnd(static_cast<LONG>(end));
    control.SetPlayPosition(static_cast<LONG>(start));
    control.put_PlayLoop(loop ? 1 : 0);

    CatchInterrupt();
    if (!control.PlayStart())
        return FailWithLastResult();
    // Positions are reported between the worker's steps; while the device
    // plays out its last buffers there are none, so the display also asks.
    const bool stopped = PumpUntilJobEnds(control, [&] {
        if (const LONG position = control.GetPlayPosition(); position > 0)
            show(position);
    });
    if (shown)
        std::fputc('\n', stderr);
    return stopped ? kExitInterrupted : 0;
}

int Caps(const std::vector<std::string>& args) {
    if (WantsHelp(args))
        return Usage(kCapsUsage, 0);
    if (!args.empty())
        return Usage(kCapsUsage, kExitUsage);
    CVarnelle control;
    auto answer = [](VARIANT_BOOL value) { return value ? "yes" : "no"; };
    std::printf("decode wma: %s\nencode wma: %s\nencode mmf: %s\n", answer(control.CanDecodeWma()),
                answer(control.CanEncodeWma()), answer(control.CanEncodeMmf()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage(kUsage, kExitUsage);
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help")
        return Usage(kUsage, 0);
    if (command == "info")
        return Info(args);
    if (command == "convert")
        return Convert(args);
    if (command == "play")
        return Play(args);
    if (command == "caps")
        return Caps(args);
    std::fprintf(stderr, "drelvox: unknown command '%s'\n", command.c_str());
    return Usage(kUsage, kExitUsage);
}
