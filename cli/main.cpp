// drelvox: command-line front end. `convert` and `play` drive the control
// object the way any host does: this thread creates it, connects an event
// sink and pumps messages until the job is over.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "cli/BatchJobs.h"
#include "cli/ConversionReport.h"
#include "cli/ConvertArgs.h"
#include "cli/FileProblem.h"
#include "cli/ProgressBar.h"
#include "cli/ReplacedOutput.h"
#include "cli/RunJob.h"
#include "cli/ServerCommands.h"
#include "cli/SpoolFile.h"
#include "control/CVarnelle.h"
#include "control/CWorkerLock.h"
#include "platform/Console.h"
#include "platform/FfmpegModule.h"
#include "platform/FileAccess.h"
#include "platform/MessageBox.h"
#include "platform/WaveOut.h"
#include "platform/WindowsMedia.h"

namespace {

constexpr int kExitUsage = 2;
constexpr const char* kStandardOutputPath = "/dev/stdout";

constexpr const char* kUsage =
    "usage: drelvox <command> [options]\n"
    "\n"
    "commands:\n"
    "  info FILE [--json]           what an input file is: format, codec, tags\n"
    "  convert IN OUT [options]     convert IN to OUT\n"
    "  convert IN... --to F --out-dir DIR [options] [-j N]\n"
    "                               convert every IN into DIR, N at a time\n"
    "  play FILE [options]          play FILE\n"
    "  caps                         which optional formats are available\n"
    "  register, unregister         make the control known to script hosts, or not\n"
    "  typelib                      print the control's type library as IDL\n"
    "  icon OUT.png|.ppm|.ico|.bmp  draw the control's design-time face\n"
    "\n"
    "Run 'drelvox <command> --help' for the options of a command,\n"
    "'drelvox --version' for the version.\n";

constexpr const char* kInfoUsage =
    "usage: drelvox info FILE [--json] [--strict]\n"
    "Prints the duration in ms and the channels, sample rate and bits per sample\n"
    "the decoder reads from FILE, then its container, codec, average bit rate,\n"
    "the encoder's delay and padding in samples when the file states them, and\n"
    "its tags and cover picture.\n";

constexpr const char* kPlayUsage =
    "usage: drelvox play FILE [options]\n"
    "Plays FILE to its end (or the end of the selection), or until Ctrl-C, SIGTERM or\n"
    "SIGHUP (exit 130, 143 or 129).\n";

constexpr const char* kCapsUsage =
    "usage: drelvox caps\n"
    "Prints whether WMA input, WMA output and MMF output are available, what\n"
    "WMA's --vbr does here, then the formats that can be read (FFmpeg's among\n"
    "them, without --strict) and written.\n";

// The control's exact text, then what failed as the control tells it.
int FailSayingWhy(const Status& status) {
    std::fputs(StatusText(status).c_str(), stderr);
    return kExitFailure;
}

// An input refused before the control saw it, in the words the control
// uses for one it cannot open.
int RefuseInput(const std::string& input, const std::string& why) {
    return FailSayingWhy({ResultCode::CannotAccessInput, input + ": " + why});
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

// ---- options ---------------------------------------------------------------

// Reads a command's options into its record; false, having said why, on a
// usage error.
template <class Args>
bool ReadOptionsOrSay(const char* command, const std::vector<std::string>& words,
                      const std::vector<OptionRow<Args>>& rows, Args& into,
                      std::vector<std::string>& operands) {
    std::string error;
    if (ReadOptions(command, words, rows, into, operands, error) == ParseOutcome::Parsed)
        return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

// A usage error of `command` the table cannot see: one line naming the
// culprit, exit 2.
int Misuse(const char* command, const std::string& what) {
    std::fprintf(stderr, "drelvox: %s%s\n", what.c_str(), SeeHelp(command).c_str());
    return kExitUsage;
}

// A JSON string of UTF-8 text.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else
            out += c;
    }
    return out + "\"";
}

// UTF-8 text as `info` prints it for a terminal: a control character (a
// line feed that would forge a line, an escape sequence, a C1 control) is
// shown escaped, never sent raw.
std::string TerminalText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char escaped[8] = "";
        if (byte == '\n')
            std::snprintf(escaped, sizeof escaped, "\\n");
        else if (byte == '\r')
            std::snprintf(escaped, sizeof escaped, "\\r");
        else if (byte == '\t')
            std::snprintf(escaped, sizeof escaped, "\\t");
        else if (byte < 0x20 || byte == 0x7F)
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        else if (byte == 0xC2 && i + 1 < text.size() &&
                 (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) // U+0080 to U+009F
            std::snprintf(escaped, sizeof escaped, "\\u%04x",
                          static_cast<unsigned char>(text[++i]));
        if (escaped[0] != '\0')
            out += escaped;
        else
            out += text[i];
    }
    return out;
}

// One fact `info` shows: its JSON key, its label and unit in the text, and
// its value (null where unknown, a JSON string where `text`).
struct InfoField {
    const char* key;
    const char* label;
    const char* unit;
    std::optional<std::string> value;
    bool text = false;
    bool always = false; // in the JSON even when unknown (as null)
};

// `strict`: as a host of the control reads the file, which knows no float.
std::vector<InfoField> InfoFields(const WAVEFORMATEX& f, LONG duration, long long bitRate,
                                  const FileFacts& facts, bool strict) {
    auto known = [](bool is, auto value) -> std::optional<std::string> {
        if (!is)
            return std::nullopt;
        if constexpr (std::is_convertible_v<decltype(value), std::string>)
            return std::string(value);
        else
            return std::to_string(value);
    };
    return {
        {"duration_ms", "duration", " ms", std::to_string(duration), false, true},
        {"channels", "channels", "", std::to_string(f.nChannels), false, true},
        {"sample_rate", "sample rate", " Hz", std::to_string(f.nSamplesPerSec), false, true},
        {"bits_per_sample", "bits per sample", "", std::to_string(f.wBitsPerSample), false, true},
        {"sample_format", "sample format", "",
         known(!strict && f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT, "float"), true},
        {"container", "container", "", known(!facts.container.empty(), facts.container), true,
         true},
        {"codec", "codec", "", known(!facts.codec.empty(), facts.codec), true, true},
        {"bit_rate", "bit rate", " bit/s", known(bitRate > 0, bitRate), false, true},
        {"encoder_delay", "encoder delay", " samples",
         known(facts.encoderDelay.has_value(), facts.encoderDelay.value_or(0))},
        {"encoder_padding", "encoder padding", " samples",
         known(facts.encoderPadding.has_value(), facts.encoderPadding.value_or(0))},
    };
}

std::string InfoJson(const std::vector<InfoField>& fields, const FileFacts& facts) {
    std::string json = "{";
    for (const InfoField& field : fields) {
        if (!field.value && !field.always)
            continue;
        json += (json.size() > 1 ? ", " : "") + JsonString(field.key) + ": " +
                (!field.value ? "null"
                 : field.text ? JsonString(*field.value)
                              : *field.value);
    }
    json += ", \"tags\": {";
    const char* separator = "";
    for (const std::string& field : TagFields()) {
        const auto found = facts.tags.fields.find(field);
        if (found == facts.tags.fields.end())
            continue;
        json += separator + JsonString(field) + ": " + JsonString(found->second);
        separator = ", ";
    }
    json += "}, \"cover\": ";
    if (facts.tags.cover)
        json += "{\"mime\": " + JsonString(facts.tags.cover->mime) +
                ", \"bytes\": " + std::to_string(facts.tags.cover->data.size()) + "}";
    else
        json += "null";
    return json + "}";
}

std::string InfoText(const std::vector<InfoField>& fields, const FileFacts& facts) {
    std::string text;
    for (const InfoField& field : fields)
        if (field.value)
            text +=
                std::string(field.label) + ": " + TerminalText(*field.value) + field.unit + "\n";
    for (const std::string& field : TagFields())
        if (const auto found = facts.tags.fields.find(field); found != facts.tags.fields.end())
            text += field + ": " + TerminalText(found->second) + "\n";
    if (facts.tags.cover)
        text += "cover: " + TerminalText(facts.tags.cover->mime) + ", " +
                std::to_string(facts.tags.cover->data.size()) + " bytes\n";
    if (facts.tagsSkipped)
        text += "tags: damaged, not read\n";
    return text;
}

// ---- commands ----------------------------------------------------------------

struct InfoArgs {
    bool json = false;
    bool strict = false;
};

const std::vector<OptionRow<InfoArgs>>& InfoOptions() {
    static const std::vector<OptionRow<InfoArgs>> rows = {
        {{"--json", nullptr, OptionKind::Flag, nullptr},
         "one JSON object, the tags as an object of their own",
         [](InfoArgs& a, long long, const std::string&) { a.json = true; }},
        StrictOption<InfoArgs>("FILE", ", and no tags"),
    };
    return rows;
}

std::string InfoUsage() { return std::string(kInfoUsage) + OptionLines(InfoOptions()); }

int Info(const std::vector<std::string>& args) {
    InfoArgs options;
    std::vector<std::string> files;
    if (!ReadOptionsOrSay("info", args, InfoOptions(), options, files))
        return kExitUsage;
    if (files.size() != 1)
        return Misuse("info", "info takes one FILE");
    const std::string& file = files[0];
    const bool json = options.json, strict = options.strict;
    CVarnelle control;
    control.SetExtendedReading(!strict);
    control.SetInputFile(file);
    WAVEFORMATEX f{};
    if (!control.GetInputFormat(&f))
        return FailSayingWhy(control.LastJobStatus());
    LONG duration = 0;
    control.get_Duration(&duration);
    int64_t bitRate = 0;
    const FileFacts facts = control.DescribeInput(duration, &bitRate);
    const std::vector<InfoField> fields = InfoFields(f, duration, bitRate, facts, strict);
    if (json)
        std::printf("%s\n", InfoJson(fields, facts).c_str());
    else
        std::fputs(InfoText(fields, facts).c_str(), stdout);
    return 0;
}

// Straight onto a pipe or a device, where a writer that only goes forward
// (WAV with streaming sizes, MP3 without its tag, Ogg, ADTS, AMR) can
// write as it goes. A regular file (perhaps appended to) or a socket, which
// cannot be opened by name, goes through a private file like the formats
// that seek.
int NotOverwritten(const std::string& output) {
    std::fprintf(stderr, "drelvox: %s exists; not overwritten (--no-clobber)\n", output.c_str());
    return kExitFailure;
}

bool WritesStraightToStandardOutput(const FormatRow& format) {
#ifdef _WIN32
    (void)format;
    return false;
#else
    struct stat status {};
    return !format.seeksOutput && ::fstat(1, &status) == 0 &&
           (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
#endif
}

int Convert(const std::vector<std::string>& args) {
    ConvertArgs request;
    std::string error;
    switch (ParseConvertArgs(args, request, error)) {
    case ParseOutcome::Help:
        return Usage(ConvertUsage().c_str(), 0);
    case ParseOutcome::Misused:
    case ParseOutcome::Refused:
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitUsage;
    case ParseOutcome::Parsed:
        break;
    }

    if (!request.outDir.empty())
        return RunBatch(request);

    // Checked before anything is opened, so the file is not even touched; a
    // link counts, whether or not it leads anywhere. The output then only
    // gets its name where none is taken, so nothing made in the meantime (a
    // link included) is written through or replaced.
    if (request.noClobber && request.output != "-" && platform::NameExists(request.output))
        return NotOverwritten(request.output);
    if (request.input != "-")
        if (const std::string why = NonRegularInput(request.input); !why.empty())
            return RefuseInput(request.input, why);
    // Standard input goes through a private file, as the decoders seek; so
    // does standard output for a writer that goes back into its file. What
    // is read is named by its content.
    const std::string inputName = request.input, outputName = request.output;
    std::optional<SpoolFile> spooledInput, spooledOutput;
    CatchStopSignals();
    if (request.input == "-") {
        spooledInput.emplace();
        const bool filled = !spooledInput->Path().empty() &&
                            spooledInput->FillFrom(0, [] { return StopSignalReceived() != 0; });
        if (StopSignalReceived())
            return ExitStatusForSignal(StopSignalReceived());
        if (!filled) {
            std::fprintf(stderr, "drelvox: cannot keep standard input: %s\n",
                         spooledInput->Problem().c_str());
            return kExitFailure;
        }
        request.input = spooledInput->Path();
        request.strict = false;
    }
    if (request.output == "-" && WritesStraightToStandardOutput(*request.format)) {
        request.output = kStandardOutputPath;
    } else if (request.output == "-") {
        spooledOutput.emplace();
        if (spooledOutput->Path().empty()) {
            std::fprintf(stderr, "drelvox: cannot make a file for standard output: %s\n",
                         spooledOutput->Problem().c_str());
            return kExitFailure;
        }
        request.output = spooledOutput->Path();
    }
    // Converting onto the input stays in place, where the control refuses it.
    std::optional<ReplacedOutput> replaced;
    if (request.output != kStandardOutputPath && !spooledOutput &&
        !platform::SameExistingFile(request.input, request.output)) {
        replaced.emplace(request.output, request.noClobber);
        if (replaced->Path().empty())
            return FailSayingWhy(
                {ResultCode::CannotAccessOutput, outputName + ": " + replaced->Problem()});
        request.output = replaced->Path();
    }
    if (request.noClobber && (!replaced || replaced->InPlace()))
        platform::SetOutputsMustBeNew(true);
    CVarnelle control;
    SetUpConversion(control, request);
    const EncoderSettings& settings = request.settings;
    LONG duration = 0;
    control.get_Duration(&duration);
    std::string decoder;
    uint32_t inputMask = 0;
    if (WAVEFORMATEX input{};
        request.verbose && control.GetInputFormat(&input, &decoder, &inputMask)) {
        ConvertArgs shown = request;
        if (replaced)
            shown.output = outputName;
        std::fputs(ChainText(shown, input, inputMask, decoder, duration).c_str(), stderr);
    }
    ProgressBar bar(stderr, !request.quiet && platform::IsTerminal(stderr),
                    ConvertedMs(request, duration));
    const JobOutcome outcome = RunJob(
        control,
        [&] {
            const VARIANT_BOOL started = control.Convert(request.format->id, settings);
            // The decoder holds the spooled input open; gone from the folder
            // now, it cannot outlast even a process killed mid-job.
            if (spooledInput)
                spooledInput->Remove();
            return started;
        },
        [&](DISPID event, LONG argument) {
            if (event == DISPID_OnConvertProgress)
                bar.Show(argument);
        });
    bar.Done();
    if (outcome.started && !control.TagNote().empty())
        std::fprintf(stderr, "drelvox: %s: %s\n", inputName.c_str(), control.TagNote().c_str());
    // Not a failure (the file is whole, as asked), but rarely what was meant.
    if (outcome.started && outcome.result == ResultCode::Success && !outcome.stopped &&
        duration > 0 && request.begin >= duration)
        std::fprintf(stderr,
                     "drelvox: warning: the selection holds no sound: --begin %lld ms is at or "
                     "past the end of %s (%ld ms); %s holds none\n",
                     request.begin, inputName.c_str(), static_cast<long>(duration),
                     outputName.c_str());
    // A stop while the input was being opened wrote nothing; a run that
    // failed (a short write on a full disk, say) has its say.
    const ConversionReport report = ReportConversion(request, outcome, inputName, outputName);
    for (const std::string* line : {&report.text, &report.why, &report.hint})
        if (!line->empty())
            std::fprintf(stderr, "%s\n", line->c_str());
    if (!outcome.started)
        return report.exitStatus;
    // What a stopped job wrote is complete, so it takes the old file's place
    // or goes out too; a failed one leaves the old file as it was.
    if (replaced && (outcome.result == ResultCode::Success || outcome.stopped) &&
        !replaced->Commit()) {
        if (request.noClobber && replaced->Error() == EEXIST)
            return NotOverwritten(outputName);
        std::fprintf(stderr, "%s\n%s: %s\n", CVarnelle::ResultText(ResultCode::WriteError).c_str(),
                     outputName.c_str(), replaced->Problem().c_str());
        return kExitFailure;
    }
    if (spooledOutput && (outcome.result == ResultCode::Success || outcome.stopped) &&
        !spooledOutput->CopyTo(1)) {
        std::fprintf(stderr, "%s\n", CVarnelle::ResultText(ResultCode::WriteError).c_str());
        if (!outcome.stopped)
            return kExitFailure;
    }
    return report.exitStatus;
}

struct PlayArgs {
    std::string device = "default";
    long long volume = 100, begin = 0, end = 0, start = 0;
    bool loop = false, quiet = false, strict = false;
};

const std::vector<OptionRow<PlayArgs>>& PlayOptions() {
    static const std::vector<OptionRow<PlayArgs>> rows = {
        {{"--loop", nullptr, OptionKind::Flag, nullptr},
         "start again at each end, until Ctrl-C",
         [](PlayArgs& a, long long, const std::string&) { a.loop = true; }},
        VolumeOption<PlayArgs>(),
        BeginOption<PlayArgs>("FILE"),
        EndOption<PlayArgs>("FILE"),
        {{"--start", nullptr, OptionKind::Number, "MS", kInt32Min, kInt32Max},
         "where playback starts, in ms; ignored below --begin (default 0)",
         [](PlayArgs& a, long long n, const std::string&) { a.start = n; }},
        {{"--device", nullptr, OptionKind::Word, "D"},
         "an ALSA PCM (default: the system's sound output); "
         "null: plays in silence, in real time",
         [](PlayArgs& a, long long, const std::string& word) { a.device = word; }},
        QuietOption<PlayArgs>(),
        StrictOption<PlayArgs>("FILE"),
    };
    return rows;
}

std::string PlayUsage() { return std::string(kPlayUsage) + OptionLines(PlayOptions()); }

int Play(const std::vector<std::string>& args) {
    PlayArgs options;
    std::vector<std::string> files;
    if (!ReadOptionsOrSay("play", args, PlayOptions(), options, files))
        return kExitUsage;
    const std::string& device = options.device;
    if (files.size() != 1)
        return Misuse("play", "play takes one FILE, given " + std::to_string(files.size()));
    const long long volume = options.volume, begin = options.begin, end = options.end,
                    start = options.start;
    const bool loop = options.loop, quiet = options.quiet, strict = options.strict;

    if (device == "null")
        WaveOutUseNullDevice();
    else
        WaveOutUseSystemDevice(device, false); // silence only when asked for

    const bool display = !quiet && platform::IsTerminal(stderr);
    LONG duration = 0;
    bool shown = false;
    auto show = [&](LONG position) {
        if (!display)
            return;
        std::fprintf(stderr, "\r%s / %s ", ProgressBar::Clock(position).c_str(),
                     ProgressBar::Clock(duration).c_str());
        std::fflush(stderr);
        shown = true;
    };
    CVarnelle control;
    control.SetExtendedReading(!strict);
    control.SetInputFile(files[0]);
    control.get_Duration(&duration);
    control.put_VolumePercent(static_cast<LONG>(volume));
    control.put_SelectionBegin(static_cast<LONG>(begin));
    control.put_SelectionEnd(static_cast<LONG>(end));
    control.SetPlayPosition(static_cast<LONG>(start));
    control.put_PlayLoop(loop ? 1 : 0);

    CatchStopSignals();
    // Positions are reported between the worker's steps; while the device
    // plays out its last buffers there are none, so the display also asks.
    const JobOutcome outcome = RunJob(
        control, [&] { return control.PlayStart(); },
        [&](DISPID event, LONG argument) {
            if (event == DISPID_OnPlayPosition)
                show(argument);
        },
        [&] {
            if (const LONG position = control.GetPlayPosition(); position > 0)
                show(position);
        });
    if (!outcome.started)
        return FailSayingWhy(control.LastJobStatus());
    if (shown)
        std::fputc('\n', stderr);
    return outcome.stopped ? ExitStatusForSignal(outcome.stopSignal) : 0;
}

int Caps(const std::vector<std::string>& args) {
    if (!args.empty())
        return Usage(kCapsUsage, kExitUsage);
    CVarnelle control;
    auto answer = [](VARIANT_BOOL value) { return value ? "yes" : "no"; };
    const bool encodesWma = control.CanEncodeWma();
    std::printf("decode wma: %s\nencode wma: %s\nencode mmf: %s\n", answer(control.CanDecodeWma()),
                answer(encodesWma), answer(control.CanEncodeMmf()));
    if (const std::string runtime = platform::WindowsMediaRuntimeInUse(); !runtime.empty())
        std::printf("wma runtime: %s\n", runtime.c_str());
    // MP4 and our WMA runtime live in the FFmpeg module beside the library.
    if (const std::string problem = platform::FfmpegModuleProblem(); !problem.empty())
        std::printf("unavailable: mp4 wma (%s)\n", problem.c_str());
    // The runtime's WMA encoder has a constant bit rate only.
    if (encodesWma)
        std::printf("note: wma --vbr runs two passes but encodes at the bit rate given, as its "
                    "average\n");
    // What FFmpeg reads counts: the command reads in extended mode.
    std::string read, written;
    for (const std::string& name : FormatsRead(ReadingMode::Extended))
        read += " " + name;
    for (const FormatRow& row : Formats())
        if (row.makeEncoder)
            written += std::string(" ") + row.name;
    std::printf("read:%s\nwrite:%s\n", read.c_str(), written.c_str());
    return 0;
}

std::string CapsUsage() { return kCapsUsage; }

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
    // Printed for --help or -h anywhere among the command's words; null
    // where the command answers them itself (the server commands).
    std::string (*usage)();
};

constexpr Command kCommands[] = {
    {"info", Info, InfoUsage},
    {"convert", Convert, ConvertUsage},
    {"play", Play, PlayUsage},
    {"caps", Caps, CapsUsage},
    {"register", RegisterCommand, nullptr},
    {"unregister", UnregisterCommand, nullptr},
    {"typelib", TypelibCommand, nullptr},
    {"icon", IconCommand, nullptr},
};

} // namespace

int Dispatch(std::vector<std::string> args) {
    if (args.empty())
        return Usage(kUsage, kExitUsage);
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help")
        return Usage(kUsage, 0);
    if (command == "--version") {
        std::printf("drelvox %s\n", DRELVOX_VERSION);
        return 0;
    }
    for (const Command& row : kCommands) {
        if (command != row.name)
            continue;
        if (row.usage && WantsHelp(args))
            return Usage(row.usage().c_str(), 0);
        return row.run(args);
    }
    std::fprintf(stderr, "drelvox: unknown command '%s'\n", command.c_str());
    return Usage(kUsage, kExitUsage);
}

int main(int argc, char** argv) {
    // A command's errors go to its stderr, never into a box a script would
    // have to click away (the library's default on Windows).
    platform::SetMessageBoxHandler(platform::MessageBoxToStderr);
    IgnoreBrokenPipes();
    const int status = Dispatch(std::vector<std::string>(argv + 1, argv + argc));
    // A job's done message has been handled by now, so its output is
    // complete; its worker is only deleting its graph. Let it end first.
    CWorkerLock::WaitForNone(5000);
    return status;
}
