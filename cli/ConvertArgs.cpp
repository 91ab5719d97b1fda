#include "cli/ConvertArgs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <span>

#include "cli/StopSignals.h"
#include "control/OwnedBstr.h"

namespace {

constexpr long long kInt32Min = INT32_MIN;
constexpr long long kInt32Max = INT32_MAX;

enum class Kind { Number, Flag, Format, Word };

// One option of `convert`. `formats`: the FormatOption bit of the formats
// that take it; 0 for every format.
struct OptionSpec {
    const char* name;
    Kind kind;
    const char* value; // the value's name in the usage
    long long low, high;
    unsigned formats;
    const char* help;
    // The defaults the format table holds, appended to the help; null when
    // the help says all.
    std::string (*tableDefaults)();
    void (*store)(ConvertArgs& args, long long number, const std::string& word);
};

// "a, b or c"
std::string ListOf(std::span<const uint32_t> values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += i + 1 == values.size() ? " or " : ", ";
        text += std::to_string(values[i]);
    }
    return text;
}

std::string RateDefaults() {
    std::string floors;
    for (const FormatRow& row : Formats())
        if (row.lowestRate && (row.options & kOptionRate))
            floors += ", for " + std::string(row.name) + " at least " +
                      std::to_string(row.lowestRate);
    return " (default: the input's" + floors + ")";
}

// "50 for ogg, 100 for aac and mp4": the formats that share a default
// named together.
std::string QualityDefaults() {
    std::vector<std::pair<int32_t, std::string>> groups;
    for (const FormatRow& row : Formats()) {
        if (!(row.options & kOptionQuality))
            continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == row.defaultQuality; });
        if (group == groups.end())
            groups.emplace_back(row.defaultQuality, row.name);
        else
            group->second += std::string(" and ") + row.name;
    }
    std::string text;
    for (const auto& [quality, names] : groups)
        text += (text.empty() ? "" : ", ") + std::to_string(quality) + " for " + names;
    return " (default " + text + ")";
}

std::string VolumeRange() {
    return ", " + std::to_string(CVarnelle::kMinVolume) + " to " +
           std::to_string(CVarnelle::kMaxVolume) + " (default 100; clamped into that range)";
}

const OptionSpec kOptions[] = {
    {"--format", Kind::Format, "F", 0, 0, 0, "output format by name, whatever OUT's extension",
     nullptr, [](ConvertArgs& a, long long, const std::string& word) { a.format = FormatNamed(word); }},
    {"--to", Kind::Format, "F", 0, 0, 0, "the same as --format",
     nullptr, [](ConvertArgs& a, long long, const std::string& word) { a.format = FormatNamed(word); }},
    {"--rate", Kind::Number, "HZ", 1, kInt32Max, kOptionRate,
     "sample rate of the output", RateDefaults, [](ConvertArgs& a, long long n, const std::string&) {
         a.settings.nSamplesPerSec = static_cast<uint32_t>(n);
     }},
    {"--channels", Kind::Number, "N", 1, 32767, kOptionChannels,
     "channels of the output, 1 or 2 (default: the input's)",
     nullptr, [](ConvertArgs& a, long long n, const std::string&) {
         a.settings.nChannels = static_cast<uint16_t>(n);
     }},
    {"--bits", Kind::Number, "N", 1, 32767, kOptionBits,
     "bits per sample: wav 8, 16, 24 or 32; flac 16 or 24 (default: the input's)",
     nullptr, [](ConvertArgs& a, long long n, const std::string&) {
         a.settings.wBitsPerSample = static_cast<uint16_t>(n);
     }},
    {"--bitrate", Kind::Number, "KBPS", 1, kInt32Max, kOptionBitrate,
     "bit rate in kbit/s, with --vbr the upper bound (mp3) or the average (wma) (default 128; "
     "opus: 96 stereo, 64 mono, always variable)",
     nullptr, [](ConvertArgs& a, long long n, const std::string&) {
         a.settings.nBitrate = static_cast<uint32_t>(n);
     }},
    {"--vbr", Kind::Flag, nullptr, 0, 0, kOptionVbr, "variable bit rate",
     nullptr, [](ConvertArgs& a, long long, const std::string&) { a.settings.bVBR = true; }},
    {"--quality", Kind::Number, "Q", 0, 100, kOptionQuality,
     "quality 0 to 100", QualityDefaults, [](ConvertArgs& a, long long n, const std::string&) {
         a.settings.nQuality = static_cast<int32_t>(n);
     }},
    {"--adpcm", Kind::Flag, nullptr, 0, 0, kOptionAdpcm, "4-bit ADPCM wave data (the default)",
     nullptr, [](ConvertArgs& a, long long, const std::string&) { a.settings.bADPCM = true; }},
    {"--pcm", Kind::Flag, nullptr, 0, 0, kOptionPcm, "16-bit PCM wave data instead of ADPCM",
     nullptr, [](ConvertArgs& a, long long, const std::string&) { a.settings.bADPCM = false; }},
    {"--mode", Kind::Number, "M", 0, 7, kOptionMode, "mode 0 to 7 (default 7, 12.2 kbit/s)",
     nullptr, [](ConvertArgs& a, long long n, const std::string&) {
         a.settings.nMode = static_cast<int16_t>(n);
     }},
    {"--dtx", Kind::Flag, nullptr, 0, 0, kOptionDtx, "discontinuous transmission",
     nullptr, [](ConvertArgs& a, long long, const std::string&) { a.settings.bDTX = true; }},
    {"--level", Kind::Number, "L", 0, 8, kOptionLevel, "compression level 0 to 8 (default 5)",
     nullptr, [](ConvertArgs& a, long long n, const std::string&) {
         a.settings.nLevel = static_cast<int32_t>(n);
     }},
    {"--volume", Kind::Number, "PCT", kInt32Min, kInt32Max, 0,
     "volume in percent", VolumeRange, [](ConvertArgs& a, long long n, const std::string&) { a.volume = n; }},
    {"--begin", Kind::Number, "MS", kInt32Min, kInt32Max, 0,
     "start of the converted part, in ms from the start of IN (default 0)",
     nullptr, [](ConvertArgs& a, long long n, const std::string&) { a.begin = n; }},
    {"--end", Kind::Number, "MS", kInt32Min, kInt32Max, 0,
     "end of the converted part in ms; 0 or not after --begin: the end of IN",
     nullptr, [](ConvertArgs& a, long long n, const std::string&) { a.end = n; }},
    {"--quiet", Kind::Flag, nullptr, 0, 0, 0,
     "no progress line (it is drawn on stderr only when that is a terminal)",
     nullptr, [](ConvertArgs& a, long long, const std::string&) { a.quiet = true; }},
    {"--verbose", Kind::Flag, nullptr, 0, 0, 0,
     "print the chain: the input's format, the output's format and settings",
     nullptr, [](ConvertArgs& a, long long, const std::string&) { a.verbose = true; }},
    {"--no-clobber", Kind::Flag, nullptr, 0, 0, 0,
     "refuse an existing OUT (exit 1) instead of overwriting it",
     nullptr, [](ConvertArgs& a, long long, const std::string&) { a.noClobber = true; }},
    {"--overwrite", Kind::Flag, nullptr, 0, 0, 0, "overwrite an existing OUT (the default)",
     nullptr, [](ConvertArgs& a, long long, const std::string&) { a.noClobber = false; }},
    {"--strict", Kind::Flag, nullptr, 0, 0, 0,
     "read IN as a host of the control does: no other names, contents or codecs",
     nullptr, [](ConvertArgs& a, long long, const std::string&) { a.strict = true; }},
    {"--tag", Kind::Word, "KEY=VALUE", 0, 0, 0,
     "sets a tag of OUT (repeatable; an empty VALUE drops it); KEY: title, artist, album, "
     "album_artist, track, disc, date, genre, comment, composer, lyrics",
     nullptr, [](ConvertArgs& a, long long, const std::string& word) {
         const size_t equals = word.find('='); // there is one: the parse checked
         a.tags.edits.push_back({TagFieldNamed(word.substr(0, equals)), word.substr(equals + 1)});
     }},
    {"--no-tags", Kind::Flag, nullptr, 0, 0, 0, "OUT gets none of IN's tags (only --tag's)",
     nullptr, [](ConvertArgs& a, long long, const std::string&) { a.tags.carry = false; }},
    {"--no-cover", Kind::Flag, nullptr, 0, 0, 0, "OUT gets no cover picture",
     nullptr, [](ConvertArgs& a, long long, const std::string&) { a.tags.cover = false; }},
    {"--out-dir", Kind::Word, "DIR", 0, 0, 0,
     "a batch: converts each IN to DIR/NAME.EXT, EXT the first extension of the format",
     nullptr, [](ConvertArgs& a, long long, const std::string& word) { a.outDir = word; }},
    {"--jobs", Kind::Number, "N", 1, 1024, 0,
     "a batch's conversions at a time, each on a control of its own (default: the cores)",
     nullptr, [](ConvertArgs& a, long long n, const std::string&) { a.jobs = n; }},
};

// Short spellings of options.
constexpr std::pair<const char*, const char*> kAliases[] = {{"-j", "--jobs"},
                                                            {"-q", "--quiet"},
                                                            {"-v", "--verbose"},
                                                            {"-n", "--no-clobber"},
                                                            {"-y", "--overwrite"}};

const std::string kSeeHelp = SeeHelp("convert");

const char* AliasOf(const char* name) {
    for (const auto& [alias, option] : kAliases)
        if (std::string(option) == name)
            return alias;
    return nullptr;
}

// The option table as the parser reads it, row for row.
const std::vector<CommandOption>& CommandTable() {
    static const std::vector<CommandOption> table = [] {
        std::vector<CommandOption> rows;
        for (const OptionSpec& o : kOptions)
            rows.push_back({o.name, AliasOf(o.name),
                            o.kind == Kind::Flag     ? OptionKind::Flag
                            : o.kind == Kind::Number ? OptionKind::Number
                                                     : OptionKind::Word,
                            o.value, o.low, o.high});
        return rows;
    }();
    return table;
}

// The names of the formats that take an option, for the usage.
std::string FormatsTaking(unsigned option) {
    std::string names;
    for (const FormatRow& row : Formats()) {
        if (!(row.options & option))
            continue;
        names += names.empty() ? "" : ", ";
        names += row.name;
    }
    return names;
}

// The extension of a path's last name, without its dot; empty when none.
std::string ExtensionOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

std::string Lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extension a batch gives its outputs: the one the user named (`--to
// m4a`), else the format's first.
std::string OutputExtension(const FormatRow& format, const std::string& asked) {
    const std::string wanted = "." + Lowered(asked);
    for (const char* extension : format.extensions)
        if (extension && wanted == extension)
            return wanted;
    return format.extensions[0];
}

std::string WrittenFormats() {
    std::string names;
    for (const FormatRow& row : Formats())
        if (row.makeEncoder)
            names += std::string(names.empty() ? "" : " ") + row.name;
    return names;
}

std::string UnknownFormat(const std::string& name, const std::string& how) {
    return "drelvox: unknown output format '" + name + "'" + how + " (" + WrittenFormats() + ")";
}

// KEY=VALUE with a KEY that names a tag.
bool TagWordValid(const std::string& word, std::string& error) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
        error = "drelvox: --tag " + word + ": needs KEY=VALUE" + kSeeHelp;
        return false;
    }
    if (TagFieldNamed(word.substr(0, equals)).empty()) {
        std::string keys;
        for (const std::string& field : TagFields())
            keys += (keys.empty() ? "" : ", ") + field;
        error = "drelvox: --tag " + word + ": unknown KEY '" + word.substr(0, equals) + "' (" +
                keys + ")";
        return false;
    }
    return true;
}

} // namespace

std::string ConvertUsage() {
    std::string written, notYet;
    for (const FormatRow& row : Formats())
        for (const char* extension : row.extensions)
            if (extension)
                (row.makeEncoder ? written : notYet) += std::string(" ") + extension;
    std::string text =
        "usage: drelvox convert IN OUT [options]\n"
        "       drelvox convert IN... --to F --out-dir DIR [options] [-j N]\n"
        "Converts IN to OUT in the format of OUT's extension:" +
        written +
        "; WAV for a name without one.\n"
        "IN - reads standard input; OUT - writes standard output (needs --format).\n";
    if (!notYet.empty())
        text += "Recognised but not available yet:" + notYet + ".\n";
    for (const OptionSpec& option : kOptions) {
        const std::string left = OptionColumn(CommandTable()[&option - kOptions]);
        std::string scope = option.formats ? FormatsTaking(option.formats) + ": " : "";
        text += left + scope + option.help +
                (option.tableDefaults ? option.tableDefaults() : std::string()) + "\n";
    }
    text += "Ctrl-C, SIGTERM or SIGHUP stops the conversion; OUT keeps what was converted,\n"
            "complete (exit 130, 143 or 129). A third signal quits at once.\n"
            "A batch goes on past an input that fails, lists the failures at the end and\n"
            "exits 1 when there were any; a stop signal stops every conversion it runs, each\n"
            "output complete, and starts no more. It shows a progress line per conversion on\n"
            "a terminal, else (and at the end) one summary line.\n"
            "OUT gets IN's tags (title, artist, album, album artist, track, disc, date, genre,\n"
            "comment, composer, lyrics and the front cover); raw AAC, AMR and MMF hold none,\n"
            "and --strict writes none. A tag that cannot be read is left out with a note.\n"
            "For MP3, LAME may choose a lower output rate for low bit rates.\n"
            "For MMF, SMAF carries 4000, 8000, 11025, 22050 and 44100 Hz and at most 825 s\n"
            "(of IN, or of --begin to --end); anything else is refused before OUT is touched.\n";
    return text;
}

ParseOutcome ParseConvertArgs(const std::vector<std::string>& args, ConvertArgs& parsed,
                              std::string& error) {
    std::vector<std::string> files;
    unsigned given = 0; // FormatOption bits of the options given
    bool formatGiven = false;
    std::string formatWord;
    std::string formatOption;
    const std::vector<CommandOption>& table = CommandTable();
    const ParseOutcome read = ParseCommandOptions(
        "convert", args, table,
        [&](size_t index, long long number, const std::string& word, std::string& refusal) {
            const OptionSpec& option = kOptions[index];
            if (std::string(option.name) == "--tag" && !TagWordValid(word, refusal))
                return false;
            option.store(parsed, number, word);
            given |= option.formats;
            if (option.kind == Kind::Format) {
                formatGiven = true;
                formatWord = word;
                formatOption = table[index].name;
            }
            return true;
        },
        files, error);
    if (read != ParseOutcome::Parsed)
        return read;
    const bool batch = !parsed.outDir.empty();
    if ((given & kOptionAdpcm) && (given & kOptionPcm)) {
        error = std::string("drelvox: --adpcm and --pcm exclude each other") + kSeeHelp;
        return ParseOutcome::Misused;
    }
    if (!batch && parsed.jobs != 0) {
        error = std::string("drelvox: -j/--jobs applies to a batch (--out-dir) only") + kSeeHelp;
        return ParseOutcome::Misused;
    }
    if (batch ? files.empty() : files.size() != 2) {
        error = std::string("drelvox: ") +
                (batch ? "a batch needs at least one IN"
                       : "convert takes IN and OUT, given " + std::to_string(files.size()) +
                             " file names") +
                kSeeHelp;
        return ParseOutcome::Misused;
    }
    if (batch && std::find(files.begin(), files.end(), "-") != files.end()) {
        error = std::string("drelvox: a batch reads files, not standard input (-)") + kSeeHelp;
        return ParseOutcome::Misused;
    }
    if (batch)
        parsed.inputs = files;
    else {
        parsed.input = files[0];
        parsed.output = files[1];
    }
    if (formatGiven && !parsed.format) {
        error = UnknownFormat(formatWord, " for " + formatOption);
        return ParseOutcome::Refused;
    }
    if (batch && !formatGiven) {
        error = "drelvox: a batch needs its output format: --to F";
        return ParseOutcome::Refused;
    }
    if (!formatGiven) {
        // A name without an extension (a device, say) gets WAV; an extension
        // that names no format would silently give a WAV under a false name.
        const std::string extension = ExtensionOf(parsed.output);
        if (parsed.output == "-") {
            error = "drelvox: writing to standard output (-) needs --format F (" +
                    WrittenFormats() + ")";
            return ParseOutcome::Refused;
        }
        if (!extension.empty() && !(parsed.format = FormatNamed(extension))) {
            error = UnknownFormat(extension, "; use --format");
            return ParseOutcome::Refused;
        }
        if (!parsed.format)
            parsed.format = &FormatFor(FormatId::Wav);
    }
    parsed.extension = OutputExtension(*parsed.format, formatWord);
    // A host of the control cannot ask for these; neither can --strict.
    if (parsed.strict && !parsed.tags.edits.empty()) {
        error = "drelvox: --tag is not available with --strict, which writes no tags";
        return ParseOutcome::Refused;
    }
    if (parsed.strict && parsed.format->extendedOnly) {
        error = std::string("drelvox: output format '") + parsed.format->name +
                "' is not available with --strict";
        return ParseOutcome::Refused;
    }
    for (const OptionSpec& option : kOptions) {
        if ((given & option.formats) && !(parsed.format->options & option.formats)) {
            error =
                std::string("drelvox: ") + option.name + " does not apply to this output format";
            return ParseOutcome::Refused;
        }
    }
    // Any other rate would be written at the nearest the format carries,
    // not the one asked for.
    const std::span<const uint32_t> rates = parsed.format->streamRates;
    if (!parsed.strict && (given & kOptionRate) && !rates.empty() &&
        std::ranges::find(rates, parsed.settings.nSamplesPerSec) == rates.end()) {
        error = "drelvox: --rate " + std::to_string(parsed.settings.nSamplesPerSec) + ": " +
                parsed.format->name + " takes " + ListOf(rates) + kSeeHelp;
        return ParseOutcome::Misused;
    }
    parsed.bitrateGiven = (given & kOptionBitrate) != 0;
    // Opus's own default depends on the channels: the encoder chooses it.
    if (!(given & kOptionBitrate) && parsed.format->id == FormatId::Opus)
        parsed.settings.nBitrate = 0;
    if (parsed.settings.nQuality < 0)
        parsed.settings.nQuality = parsed.format->defaultQuality;
    return ParseOutcome::Parsed;
}

namespace {


// Up to `count` of the offered values nearest `asked`, rising.
std::vector<uint32_t> Nearest(std::vector<uint32_t> offered, uint32_t asked, size_t count) {
    auto distance = [asked](uint32_t v) { return v > asked ? v - asked : asked - v; };
    std::stable_sort(offered.begin(), offered.end(),
                     [&](uint32_t a, uint32_t b) { return distance(a) < distance(b); });
    offered.resize(std::min(offered.size(), count));
    std::sort(offered.begin(), offered.end());
    return offered;
}

} // namespace

std::string RefusalHint(const ConvertArgs& request, ResultCode refusal) {
    const EncoderSettings& s = request.settings;
    const std::string shape = std::to_string(s.nChannels) + " ch";
    // The encoder's own refusal of the rate, or the SMAF library's (its box
    // and then code 21); a missing library or runtime has nothing to hint.
    if (request.format->id == FormatId::Mmf && (refusal == ResultCode::SourceFormatNotConvertible ||
                                                refusal == ResultCode::Undetermined)) {
        const std::vector<uint32_t> rates = request.format->ratesTaken(s);
        if (rates.empty() || std::ranges::find(rates, s.nSamplesPerSec) != rates.end())
            return {};
        return std::string("drelvox: mmf (") + (s.bADPCM ? "adpcm" : "pcm") + ", " + shape +
               ") takes --rate " + ListOf(rates) +
               (s.nChannels != 1 ? "; mono (--channels 1) takes more" : "");
    }
    if (request.format->id == FormatId::Wma && refusal == ResultCode::ConversionNotPossible) {
        const std::vector<uint32_t> offered = request.format->bitratesOffered(s);
        if (std::ranges::find(offered, s.nBitrate) != offered.end())
            return {};
        if (offered.empty())
            return "drelvox: wma has no format at " + std::to_string(s.nSamplesPerSec) + " Hz, " +
                   shape + " (--rate)";
        return "drelvox: wma at " + std::to_string(s.nSamplesPerSec) + " Hz, " + shape +
               " offers --bitrate " + ListOf(Nearest(offered, s.nBitrate, 5)) + " (kbit/s)";
    }
    return {};
}

void SetUpConversion(CVarnelle& control, ConvertArgs& request) {
    // Opening a hostile input can take long, on this thread: a stop signal
    // ends it there.
    control.StopOpeningWhen([] { return StopSignalReceived() != 0; });
    control.SetExtendedReading(!request.strict);
    control.SetTagChoices(request.tags);
    control.put_InputFile(OwnedBstr(request.input).get());
    control.put_OutputFile(OwnedBstr(request.output).get());
    control.put_VolumePercent(static_cast<LONG>(request.volume));
    // The control clamps it; the chain text shows what it took.
    LONG volume = 0;
    control.get_VolumePercent(&volume);
    request.volume = volume;
    control.put_SelectionBegin(static_cast<LONG>(request.begin));
    control.put_SelectionEnd(static_cast<LONG>(request.end));
    EncoderSettings& settings = request.settings;
    if (WAVEFORMATEX input{}; control.GetInputFormat(&input)) {
        if (!settings.nSamplesPerSec)
            settings.nSamplesPerSec = DefaultOutputRate(*request.format, input.nSamplesPerSec);
        if (!settings.nChannels)
            settings.nChannels = input.nChannels;
        // FLAC chooses its own width for the input's: it has no 8 or 32 bits.
        if (!settings.wBitsPerSample && request.format->id != FormatId::Flac)
            settings.wBitsPerSample = input.wBitsPerSample;
    }
    // The WMA codec offers a few bit rates per rate and channels (128 kbit/s
    // not at 8 kHz): unasked, the nearest one it offers.
    if (request.format->id == FormatId::Wma && !request.bitrateGiven) {
        const std::vector<uint32_t> offered = request.format->bitratesOffered(settings);
        if (!offered.empty())
            settings.nBitrate = Nearest(offered, settings.nBitrate, 1).front();
    }
}

std::string ChainText(const ConvertArgs& request, const WAVEFORMATEX& input,
                      const std::string& decoder, long durationMs) {
    const EncoderSettings& s = request.settings;
    const unsigned options = request.format->options;
    std::string text =
        "drelvox: " + request.input + ": " + decoder + ", " + std::to_string(input.nSamplesPerSec) +
        " Hz, " + std::to_string(input.nChannels) + " ch, " + std::to_string(input.wBitsPerSample) +
        " bit, " + std::to_string(durationMs) + " ms\n";
    text += "drelvox: ";
    if (request.begin || request.end)
        text += "selection " + std::to_string(request.begin) + " to " +
                std::to_string(request.end) + " ms, ";
    if (request.volume != 100)
        text += "volume " + std::to_string(request.volume) + "%, ";
    if (s.nSamplesPerSec != input.nSamplesPerSec)
        text += "resampled, ";
    text += "-> " + request.output + ": " + request.format->name + ", " +
            std::to_string(s.nSamplesPerSec) + " Hz, " + std::to_string(s.nChannels) + " ch";
    if (options & kOptionBits)
        text += ", " + std::to_string(s.wBitsPerSample) + " bit";
    if (options & kOptionBitrate)
        text += ", " + std::to_string(s.nBitrate) + " kbit/s" + (s.bVBR ? " vbr" : "");
    if (options & kOptionQuality)
        text += ", quality " + std::to_string(s.nQuality);
    if (options & kOptionAdpcm)
        text += s.bADPCM ? ", adpcm" : ", pcm";
    if (options & kOptionMode)
        text += ", mode " + std::to_string(s.nMode) + (s.bDTX ? ", dtx" : "");
    return text + "\n";
}

long long ConvertedMs(const ConvertArgs& request, long long durationMs) {
    const long long begin = std::clamp(request.begin, 0LL, durationMs);
    const long long end =
        request.end > request.begin ? std::min(request.end, durationMs) : durationMs;
    return std::max(end - begin, 0LL);
}
