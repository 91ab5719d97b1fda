/*
 * Builds the `convert` command's option table from the format table, renders its usage text, and
 * turns either command-line words or a host's keyword options into a ConvertArgs. Both parse paths
 * feed each option through Reading::Take, which stores format-independent options at once and
 * queues format settings. Finish then checks the file names, settles the output format, seeds the
 * settings from that format's defaults, replays the queued settings over them and checks them
 * against the format. SetUpConversion needs a Parsed request, since it dereferences
 * request.format, and writes the clamped volume back into it; ChainText and ConvertedMs describe
 * the prepared conversion.
 */
#include "cli/ConvertArgs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <span>

#include "cli/StopSignals.h"

namespace {

// Builds the --rate help suffix from every row that takes --rate and has a lowestRate: a row "x"
// with lowestRate 8000 adds ", for x at least 8000". With no such row the suffix is just "
// (default: the input's)".
std::string RateDefaults() {
    std::string floors;
    for (const FormatRow& row : Formats())
        if (row.lowestRate && (row.options & kOptionRate))
            floors +=
                ", for " + std::string(row.name) + " at least " + std::to_string(row.lowestRate);
    return " (default: the input's" + floors + ")";
}

// "50 for ogg, 100 for aac and mp4": the defaults the formats taking
// `option` have, those that share one named together; a default of 0 is
// none.
std::string DefaultsOf(unsigned option, int64_t (*value)(const EncoderSettings& defaults)) {
    // Each pair is a default value and the names of the formats that share it, kept in the order
    // of the format table.
    std::vector<std::pair<int64_t, std::string>> groups;
    for (const FormatRow& row : Formats()) {
        // Rows that do not take `option`, or whose default is 0 (no default), add nothing.
        if (!(row.options & option) || value(row.defaults) == 0)
            continue;
        // A row whose default matches an earlier group joins it as " and name", so formats with
        // equal defaults are named together.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == value(row.defaults); });
        if (group == groups.end())
            groups.emplace_back(value(row.defaults), row.name);
        else
            group->second += std::string(" and ") + row.name;
    }
    std::string text;
    // With one group only the number is printed ("50"); with several, each number names its
    // formats. If no row qualifies the text is empty.
    for (const auto& [number, names] : groups)
        text += (text.empty() ? "" : ", ") + std::to_string(number) +
                (groups.size() > 1 ? " for " + names : "");
    return text;
}

// The capture-free lambda converts to the function pointer DefaultsOf takes, the same for bit rate
// and level.
std::string QualityDefaults() {
    return " (default " +
           DefaultsOf(kOptionQuality,
                      [](const EncoderSettings& s) -> int64_t { return s.nQuality; }) +
           ")";
}

// "(default 128; opus: 96 stereo, 64 mono; aac: the average, else
// --quality)": a format without a default of its own gets one for the
// channels once the input is known, or its quality.
std::string BitrateDefaults() {
    std::string text =
        " (default " +
        DefaultsOf(kOptionBitrate, [](const EncoderSettings& s) -> int64_t { return s.nBitrate; });
    for (const FormatRow& row : Formats()) {
        // A per-channel entry goes only to formats that take --bitrate, have no default bit rate
        // of their own and have a complete function to derive one.
        if (!(row.options & kOptionBitrate) || row.defaults.nBitrate || !row.complete)
            continue;
        // Runs the row's complete on a copy of its defaults with the channel count set and an
        // empty input format, and prints the bit rate it chose.
        auto forChannels = [&row](uint16_t channels) {
            EncoderSettings s = row.defaults;
            s.nChannels = channels;
            row.complete(s, WAVEFORMATEX{}, false);
            return std::to_string(s.nBitrate);
        };
        text += std::string("; ") + row.name + ": " + forChannels(2) + " stereo, " +
                forChannels(1) + " mono, always variable";
    }
    // A format that also takes a quality has no default bit rate: the
    // quality drives it unless a bit rate is given.
    std::string byQuality;
    // Formats taking both a bit rate and a quality are named together in one "the average, else
    // --quality" clause.
    for (const FormatRow& row : Formats())
        if ((row.options & kOptionBitrate) && (row.options & kOptionQuality))
            byQuality += (byQuality.empty() ? "" : " and ") + std::string(row.name);
    if (!byQuality.empty())
        text += "; " + byQuality + ": the average, else --quality";
    return text + ")";
}

// The row whose --mode values these are.
const FormatRow& ModeRow() {
    // Dereferences the first row that takes --mode, so the format table must hold one.
    return *std::find_if(Formats().begin(), Formats().end(),
                         [](const FormatRow& row) { return row.options & kOptionMode; });
}

// The size is made signed before subtracting, so eight modes give 7 and an empty list gives -1
// rather than a wrapped unsigned value.
long long HighestMode() { return static_cast<long long>(ModeRow().modes.size()) - 1; }

// "mode 0 to 7: 4.75, ... or 12.2 kbit/s (default 7, 12.2 kbit/s)"
std::string ModeHelp() {
    const FormatRow& row = ModeRow();
    std::string rates;
    // ", " goes between values and " or " before the last, so three modes a, b, c read "a, b or
    // c".
    for (size_t mode = 0; mode < row.modes.size(); ++mode) {
        if (mode > 0)
            rates += mode + 1 == row.modes.size() ? " or " : ", ";
        rates += row.modes[mode];
    }
    // The row's default nMode indexes the list, giving both the default number and its rate.
    const auto chosen = static_cast<size_t>(row.defaults.nMode);
    return "mode 0 to " + std::to_string(HighestMode()) + ": " + rates + " kbit/s (default " +
           std::to_string(chosen) + ", " + row.modes[chosen] + " kbit/s)";
}

std::string LevelDefaults() {
    return " (default " +
           DefaultsOf(kOptionLevel, [](const EncoderSettings& s) -> int64_t { return s.nLevel; }) +
           ")";
}

// "8, 16, 24 or 32, float 32f or 64f": the widths a format writes.
std::string WidthsOf(const FormatRow& row) {
    // The integer widths are copied into a vector of uint32_t for ListOf.
    std::string text = ListOf(std::vector<uint32_t>(row.widths.begin(), row.widths.end()));
    // Float widths follow with ", float " before the first and " or " before the last: {32, 64}
    // gives ", float 32f or 64f".
    for (size_t i = 0; i < row.floatWidths.size(); ++i)
        text += (i == 0                            ? ", float "
                 : i + 1 == row.floatWidths.size() ? " or "
                                                   : ", ") +
                std::to_string(row.floatWidths[i]) + "f";
    return text;
}

// "wav 8, 16, 24 or 32, float 32f or 64f; flac 16 or 24 (default: the
// input's)"
std::string Widths() {
    std::string text;
    // Only rows that list integer widths appear, the first after ": " and the rest after "; ".
    for (const FormatRow& row : Formats())
        if (!row.widths.empty())
            text += (text.empty() ? ": " : "; ") + std::string(row.name) + " " + WidthsOf(row);
    return text + " (default: the input's, float where the format writes it)";
}

// "title, artist, ...": what --tag takes.
std::string TagKeys() {
    std::string keys;
    for (const std::string& field : TagFields())
        keys += (keys.empty() ? "" : ", ") + field;
    return keys;
}

using Row = OptionRow<ConvertArgs>;

// A numeric option with bounds low to high and the format bits it applies to; ParseConvertKeywords
// checks keyword numbers against these bounds.
Row Number(const char* name, const char* value, long long low, long long high, unsigned formats,
           std::string help, void (*store)(ConvertArgs&, long long, const std::string&)) {
    return {{name, nullptr, OptionKind::Number, value, low, high}, std::move(help), store, formats};
}

Row Flag(const char* name, const char* alias, unsigned formats, std::string help,
         void (*store)(ConvertArgs&, long long, const std::string&)) {
    return {{name, alias, OptionKind::Flag, nullptr}, std::move(help), store, formats};
}

// A Word row passes no format bits, so Take stores it at once instead of queueing it for Finish.
Row Word(const char* name, const char* value, std::string help,
         void (*store)(ConvertArgs&, long long, const std::string&)) {
    return {{name, nullptr, OptionKind::Word, value}, std::move(help), store};
}

// The row under the name a host gives it.
Row Keyed(const char* keyword, Row row) {
    row.keyword = keyword;
    return row;
}

// formatOption records which option named the format, so Finish can tell a format given (non-null)
// from none and name that option when FormatNamed found nothing.
void NameFormat(ConvertArgs& a, const std::string& word, const char* option) {
    a.format = FormatNamed(word);
    a.formatWord = word;
    a.formatOption = option;
}

// One row per option of `convert`; what a format takes and its defaults
// come from the format table.
const std::vector<Row>& Options() {
    // Built on the first call and kept, so the help texts reflect Formats() as it was then; every
    // store lambda captures nothing so it fits the row's function pointer.
    static const std::vector<Row> rows = {
        Keyed("format", Word("--format", "F", "output format by name, whatever OUT's extension",
                             [](ConvertArgs& a, long long, const std::string& word) {
                                 NameFormat(a, word, "--format");
                             })),
        Word("--to", "F", "the same as --format",
             [](ConvertArgs& a, long long, const std::string& word) {
                 NameFormat(a, word, "--to");
             }),
        Keyed("rate", Number("--rate", "HZ", 1, kInt32Max, kOptionRate,
                             "sample rate of the output" + RateDefaults(),
                             [](ConvertArgs& a, long long n, const std::string&) {
                                 // The row's bounds, 1 to kInt32Max, keep n positive for the
                                 // unsigned field.
                                 a.settings.nSamplesPerSec = static_cast<uint32_t>(n);
                             })),
        Keyed("channels", Number("--channels", "N", 1, 32767, kOptionChannels,
                                 "channels of the output, 1 or 2; in extended mode up to 8 as the "
                                 "format keeps (default: the input's)",
                                 [](ConvertArgs& a, long long n, const std::string&) {
                                     a.settings.nChannels = static_cast<uint16_t>(n);
                                 })),
        Keyed("bits", {{"--bits", nullptr, OptionKind::Width, "N", 1, 32767},
                       "bits per sample" + Widths(),
                       [](ConvertArgs& a, long long n, const std::string& word) {
                           // The Width kind keeps the word, so IsFloatWidth can tell "32f" from
                           // "32" while n carries the width.
                           a.settings.wBitsPerSample = static_cast<uint16_t>(n);
                           a.settings.bFloat = IsFloatWidth(word);
                       },
                       kOptionBits}),
        Keyed("bitrate",
              Number("--bitrate", "KBPS", 1, kInt32Max, kOptionBitrate,
                     "bit rate in kbit/s, with --vbr the upper bound (mp3) or the average (wma)" +
                         BitrateDefaults(),
                     [](ConvertArgs& a, long long n, const std::string&) {
                         a.settings.nBitrate = static_cast<uint32_t>(n);
                     })),
        Keyed("vbr", Flag("--vbr", nullptr, kOptionVbr, "variable bit rate",
                          [](ConvertArgs& a, long long n, const std::string&) {
                              // A flag arrives as a nonzero n when set; --no-tags and --no-cover
                              // store the inverse, carrying tags only when n is 0.
                              a.settings.bVBR = n != 0;
                          })),
        Keyed("quality", Number("--quality", "Q", 0, 100, kOptionQuality,
                                "quality 0 to 100" + QualityDefaults(),
                                [](ConvertArgs& a, long long n, const std::string&) {
                                    a.settings.nQuality = static_cast<int32_t>(n);
                                })),
        Keyed("adpcm", Flag("--adpcm", nullptr, kOptionAdpcm, "4-bit ADPCM wave data (the default)",
                            [](ConvertArgs& a, long long n, const std::string&) {
                                a.settings.bADPCM = n != 0;
                            })),
        Flag("--pcm", nullptr, kOptionPcm, "16-bit PCM wave data instead of ADPCM",
             [](ConvertArgs& a, long long, const std::string&) { a.settings.bADPCM = false; }),
        Keyed("mode", Number("--mode", "M", 0, HighestMode(), kOptionMode, ModeHelp(),
                             [](ConvertArgs& a, long long n, const std::string&) {
                                 a.settings.nMode = static_cast<int16_t>(n);
                             })),
        Keyed("dtx", Flag("--dtx", nullptr, kOptionDtx, "discontinuous transmission",
                          [](ConvertArgs& a, long long n, const std::string&) {
                              a.settings.bDTX = n != 0;
                          })),
        Keyed("level", Number("--level", "L", 0, 8, kOptionLevel,
                              "compression level 0 to 8" + LevelDefaults(),
                              [](ConvertArgs& a, long long n, const std::string&) {
                                  a.settings.nLevel = static_cast<int32_t>(n);
                              })),
        VolumeOption<ConvertArgs>(),
        BeginOption<ConvertArgs>("IN"),
        EndOption<ConvertArgs>("IN"),
        QuietOption<ConvertArgs>(),
        Flag("--verbose", "-v", 0,
             "print the chain: the input's format, the output's format and settings",
             [](ConvertArgs& a, long long, const std::string&) { a.verbose = true; }),
        Flag("--no-clobber", "-n", 0, "refuse an existing OUT (exit 1) instead of overwriting it",
             [](ConvertArgs& a, long long, const std::string&) { a.noClobber = true; }),
        Flag("--overwrite", "-y", 0, "overwrite an existing OUT (the default)",
             [](ConvertArgs& a, long long, const std::string&) { a.noClobber = false; }),
        StrictOption<ConvertArgs>("IN"),
        Keyed("tag",
              Word("--tag", "KEY=VALUE",
                   "sets a tag of OUT (repeatable; an empty VALUE drops it); KEY: " + TagKeys(),
                   [](ConvertArgs& a, long long, const std::string& word) {
                       const size_t equals = word.find('='); // there is one: the parse checked
                       // The key maps to its tag field; an empty value is still kept as an edit,
                       // which is how a tag gets dropped.
                       a.tags.edits.push_back(
                           {TagFieldNamed(word.substr(0, equals)), word.substr(equals + 1)});
                   })),
        Keyed("no_tags",
              Flag("--no-tags", nullptr, 0, "OUT gets none of IN's tags (only --tag's)",
                   [](ConvertArgs& a, long long n, const std::string&) { a.tags.carry = n == 0; })),
        Keyed("no_cover",
              Flag("--no-cover", nullptr, 0, "OUT gets no cover picture",
                   [](ConvertArgs& a, long long n, const std::string&) { a.tags.cover = n == 0; })),
        Word("--out-dir", "DIR",
             "a batch: converts each IN to DIR/NAME.EXT, EXT the first extension of the format",
             [](ConvertArgs& a, long long, const std::string& word) { a.outDir = word; }),
        {{"--jobs", "-j", OptionKind::Number, "N", 1, 1024},
         "a batch's conversions at a time, each on a control of its own (default: the cores)",
         [](ConvertArgs& a, long long n, const std::string&) { a.jobs = n; }},
    };
    return rows;
}

// Computed once at static initialisation; it ends command-line misuse errors, while several
// keyword-path errors leave it off.
const std::string kSeeHelp = SeeHelp("convert");

// "mp3, wma: ": the formats that take an option, before its help.
std::string FormatsTaking(unsigned option) {
    // Option bits of 0 give an empty prefix, so format-independent options show no format names;
    // the trailing ": " is added only when a name was found.
    std::string names;
    for (const FormatRow& row : Formats()) {
        if (!option || !(row.options & option))
            continue;
        names += names.empty() ? "" : ", ";
        names += row.name;
    }
    return names.empty() ? names : names + ": ";
}

// The extension of a path's last name, without its dot; empty when none.
std::string ExtensionOf(const std::string& path) {
    // A dot before the last slash belongs to a directory: "a.d/file" gives an empty extension,
    // while "song.Mp3" gives "Mp3" unchanged in case.
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

// The unsigned char cast keeps tolower defined for bytes above 127.
std::string Lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extension a batch gives its outputs: the one the user named (`--to
// m4a`), else the format's first.
std::string OutputExtension(const FormatRow& format, const std::string& asked) {
    // The extensions carry their leading dot, so the asked word is lowered and dotted: "--to M4A"
    // matches ".m4a" when the format lists it, otherwise the format's first extension is used;
    // null entries are skipped.
    const std::string wanted = "." + Lowered(asked);
    for (const char* extension : format.extensions)
        if (extension && wanted == extension)
            return wanted;
    return format.extensions[0];
}

// Only formats with an encoder are named, separated by spaces.
std::string WrittenFormats() {
    std::string names;
    for (const FormatRow& row : Formats())
        if (row.makeEncoder)
            names += std::string(names.empty() ? "" : " ") + row.name;
    return names;
}

// `how` says where the name came from, such as " for --to" or "; use --format".
std::string UnknownFormat(const std::string& name, const std::string& how) {
    return "drelvox: unknown output format '" + name + "'" + how + " (" + WrittenFormats() + ")";
}

// KEY=VALUE with a KEY that names a tag and a VALUE of its shape.
bool TagWordValid(const std::string& word, std::string& error) {
    // Checks run in order: an '=' must exist, the key must name a field (TagFieldNamed gives empty
    // otherwise), and a nonempty value must fit that field's shape. An empty value skips the shape
    // check since it drops the tag. Take runs this before storing, so the --tag store always finds
    // the '='.
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
        error = "drelvox: --tag " + word + ": needs KEY=VALUE" + kSeeHelp;
        return false;
    }
    if (TagFieldNamed(word.substr(0, equals)).empty()) {
        error = "drelvox: --tag " + word + ": unknown KEY '" + word.substr(0, equals) + "' (" +
                TagKeys() + ")";
        return false;
    }
    const std::string field = TagFieldNamed(word.substr(0, equals));
    const std::string value = word.substr(equals + 1);
    if (!value.empty() && !TagValueFits(field, value)) {
        error = "drelvox: --tag " + word + ": " + field +
                " takes a number, or a number and a total (3 or 3/12)" + kSeeHelp;
        return false;
    }
    return true;
}

// Used for the heading of each format's limits line, so "mp3" becomes "MP3".
std::string Uppered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "aac, amr and mmf": the written formats with no place for tags.
std::string Untagged() {
    // Names only formats that are written and have no tag container, joined as "a, b and c".
    std::vector<std::string> names;
    for (const FormatRow& row : Formats())
        if (row.makeEncoder && row.tags == TagContainer::None)
            names.push_back(row.name);
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

} // namespace

// Each extension goes to the written list when its format has an encoder, otherwise to the "not
// available yet" list.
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
    // Each option's help line is prefixed by the names of the formats that take it.
    text += OptionLines(Options(), FormatsTaking);
    text += "Ctrl-C, SIGTERM or SIGHUP stops the conversion; OUT keeps what was converted,\n"
            "complete (exit 130, 143 or 129). A third signal quits at once.\n"
            "A batch goes on past an input that fails, lists the failures at the end and\n"
            "exits 1 when there were any; a stop signal stops every conversion it runs, each\n"
            "output complete, and starts no more. It shows a progress line per conversion on\n"
            "a terminal, else (and at the end) one summary line.\n"
            "OUT gets IN's tags (title, artist, album, album artist, track, disc, date, genre,\n"
            "comment, composer, lyrics and the front cover); " +
            Untagged() +
            " hold none,\n"
            "and --strict writes none. A tag that cannot be read is left out with a note.\n"
            "For MP3, LAME may choose a lower output rate for low bit rates.\n";
    // Each format with a limits function adds one line headed by its upper-cased name.
    for (const FormatRow& row : Formats())
        if (row.limits)
            text += "For " + Uppered(row.name) + ", " + row.limits() + ".\n";
    return text;
}

namespace {

// The options read so far: a format's settings start from its row's
// defaults, known once every option is read.
struct Reading {
    // The positional names in order; the keyword path presets them to input and output.
    std::vector<std::string> files;
    unsigned given = 0; // FormatOption bits of the options given
    // A format's setting: its row, number and word.
    struct Setting {
        const Row* row;
        long long number;
        std::string word;
    };
    std::vector<Setting> settings;
    bool byKeyword = false; // a host's keywords, not the command's words

    // Format settings are queued rather than stored because their starting values are the chosen
    // format's defaults, which are known only after every option is read (--format may follow
    // --rate). Everything else is stored at once; `given` collects the format bits of each option
    // taken, which stay 0 for the others.
    bool Take(const Row& option, long long number, const std::string& word, ConvertArgs& parsed,
              std::string& error) {
        if (std::string(option.option.name) == "--tag" && !TagWordValid(word, error))
            return false;
        if (option.formats)
            settings.push_back({&option, number, word});
        else
            option.store(parsed, number, word);
        given |= option.formats;
        return true;
    }
    // How the errors name an option.
    std::string Name(const Row& option) const {
        // Keyword errors say "rate", command errors "--rate".
        return byKeyword ? option.keyword : option.option.name;
    }
};

// Declared here so both parse entry points can share the one check and fill step defined below.
ParseOutcome Finish(Reading& reading, ConvertArgs& parsed, std::string& error);

} // namespace

ParseOutcome ParseConvertArgs(const std::vector<std::string>& args, ConvertArgs& parsed,
                              std::string& error) {
    const std::vector<Row>& rows = Options();
    Reading reading;
    // The callback gets each option as an index into rows, the same order ParserTable saw;
    // positional names go into reading.files.
    const ParseOutcome read = ParseCommandOptions(
        "convert", args, ParserTable(rows),
        [&](size_t index, long long number, const std::string& word, std::string& refusal) {
            return reading.Take(rows[index], number, word, parsed, refusal);
        },
        reading.files, error);
    // Any outcome other than Parsed is passed on without running Finish.
    if (read != ParseOutcome::Parsed)
        return read;
    return Finish(reading, parsed, error);
}

// One entry per keyed row, listing the formats whose options share bits with the row;
// format-independent rows list none.
std::vector<KeywordInfo> ConvertKeywords() {
    std::vector<KeywordInfo> keywords;
    for (const Row& row : Options()) {
        if (!row.keyword)
            continue;
        std::vector<std::string> formats;
        for (const FormatRow& format : Formats())
            if (row.formats && (format.options & row.formats))
                formats.emplace_back(format.name);
        keywords.push_back({row.keyword, row.option.kind, row.option.low, row.option.high,
                            std::move(formats), row.help});
    }
    return keywords;
}

ParseOutcome ParseConvertKeywords(const std::string& input, const std::string& output,
                                  const std::vector<KeywordOption>& options, ConvertArgs& parsed,
                                  std::string& error) {
    // The host gives exactly one input and one output, so a batch cannot be formed here unless an
    // out-dir option is stored.
    Reading reading;
    reading.files = {input, output};
    reading.byKeyword = true;
    // Options are taken in the order given and the first failure stops the parse.
    for (const KeywordOption& given : options) {
        const auto& rows = Options();
        const auto row = std::ranges::find_if(
            rows, [&](const Row& r) { return r.keyword && given.keyword == r.keyword; });
        if (row == rows.end()) {
            error = "unknown option " + given.keyword;
            return ParseOutcome::Misused;
        }
        const CommandOption& option = row->option;
        // Numbers and widths are checked against the row's bounds here; flags and words get no
        // range check.
        if ((option.kind == OptionKind::Number || option.kind == OptionKind::Width) &&
            (given.number < option.low || given.number > option.high)) {
            error = "invalid " + given.keyword + "=" + std::to_string(given.number);
            return ParseOutcome::Misused;
        }
        if (!reading.Take(*row, given.number, given.word, parsed, error))
            return ParseOutcome::Misused;
    }
    return Finish(reading, parsed, error);
}

namespace {

// The order matters: conflicts that need only the given bits come first, then the file names, then
// the output format; the format's defaults are copied into settings only after the format is
// settled, and the queued settings are replayed after that copy, or the defaults would overwrite
// what the user asked.
ParseOutcome Finish(Reading& reading, ConvertArgs& parsed, std::string& error) {
    const std::vector<std::string>& files = reading.files;
    const unsigned given = reading.given;
    const bool batch = !parsed.outDir.empty();
    // Either flag sets its bit whatever its value, so giving both is refused.
    if ((given & kOptionAdpcm) && (given & kOptionPcm)) {
        error = std::string("drelvox: --adpcm and --pcm exclude each other") + kSeeHelp;
        return ParseOutcome::Misused;
    }
    if (!batch && parsed.jobs != 0) {
        error = std::string("drelvox: -j/--jobs applies to a batch (--out-dir) only") + kSeeHelp;
        return ParseOutcome::Misused;
    }
    // A batch needs at least one input; a single conversion exactly two names, so three names give
    // "given 3 file names".
    if (batch ? files.empty() : files.size() != 2) {
        error = std::string("drelvox: ") +
                (batch ? "a batch needs at least one IN"
                       : "convert takes IN and OUT, given " + std::to_string(files.size()) +
                             " file names") +
                kSeeHelp;
        return ParseOutcome::Misused;
    }
    // Every batch input must be a real file, so "-" anywhere among them is refused.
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
    // Only NameFormat sets formatOption, so it is non-null exactly when --format or --to was
    // stored.
    const bool formatGiven = parsed.formatOption != nullptr;
    if (formatGiven && !parsed.format) {
        error = UnknownFormat(parsed.formatWord, std::string(" for ") + parsed.formatOption);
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
        // "-" is checked before its extension, since standard output has no name to take a format
        // from.
        if (parsed.output == "-") {
            error = "drelvox: writing to standard output (-) needs --format F (" +
                    WrittenFormats() + ")";
            return ParseOutcome::Refused;
        }
        // The assignment sets the format from a known extension: "out.xyz" is refused if no format
        // is named "xyz", while "out" with no extension falls through to WAV.
        if (!extension.empty() && !(parsed.format = FormatNamed(extension))) {
            error = UnknownFormat(extension, "; use --format");
            return ParseOutcome::Refused;
        }
        if (!parsed.format)
            parsed.format = &FormatFor(FormatId::Wav);
    }
    // When the format came from OUT's extension, the word is not one of the format's extensions,
    // so its first one is used.
    parsed.extension = OutputExtension(*parsed.format, parsed.formatWord);
    // A host of the control cannot ask for these; neither can --strict.
    if (parsed.strict && !parsed.tags.edits.empty()) {
        error = "drelvox: --tag is not available with --strict, which writes no tags";
        return ParseOutcome::Refused;
    }
    // Formats marked extendedOnly cannot be written under --strict.
    if (parsed.strict && parsed.format->extendedOnly) {
        error = std::string("drelvox: output format '") + parsed.format->name +
                "' is not available with --strict";
        return ParseOutcome::Refused;
    }
    // Queued settings replay in the order given over the defaults, so a repeated option's last
    // value wins.
    parsed.settings = parsed.format->defaults;
    for (const auto& [option, number, word] : reading.settings)
        option->store(parsed, number, word);
    // Checked after storing so the error names the first queued option whose format bits miss this
    // format's.
    for (const auto& [option, number, word] : reading.settings) {
        if (!(parsed.format->options & option->formats)) {
            error = "drelvox: " + reading.Name(*option) + " does not apply to this output format";
            return ParseOutcome::Refused;
        }
    }
    // A float width the format does not write would come out as another.
    if (parsed.settings.bFloat) {
        const std::string asked = std::to_string(parsed.settings.wBitsPerSample) + "f";
        if (parsed.strict) {
            error = "drelvox: float widths (" + asked + ") are not available with --strict";
            return ParseOutcome::Refused;
        }
        const std::span<const uint16_t> floats = parsed.format->floatWidths;
        if (std::ranges::find(floats, parsed.settings.wBitsPerSample) == floats.end()) {
            error = (reading.byKeyword ? "drelvox: invalid bits=" + asked
                                       : "drelvox: --bits " + asked) +
                    ": " + parsed.format->name + " takes " + WidthsOf(*parsed.format) +
                    (reading.byKeyword ? "" : kSeeHelp);
            return ParseOutcome::Misused;
        }
    }
    // Any other rate would be written at the nearest the format carries,
    // not the one asked for.
    const std::span<const uint32_t> rates = parsed.format->streamRates;
    // Only an explicit --rate is checked, and only for formats that list the rates their stream
    // carries.
    if (!parsed.strict && (given & kOptionRate) && !rates.empty() &&
        std::ranges::find(rates, parsed.settings.nSamplesPerSec) == rates.end()) {
        const std::string rate = std::to_string(parsed.settings.nSamplesPerSec);
        error = (reading.byKeyword ? "drelvox: invalid rate=" + rate : "drelvox: --rate " + rate) +
                ": " + parsed.format->name + " takes " + ListOf(rates) +
                (reading.byKeyword ? "" : kSeeHelp);
        return ParseOutcome::Misused;
    }
    // The command leaves LAME to take the nearest it carries, and -v says
    // which; a keyword out of the stream's range is Python's ValueError.
    const std::span<const uint32_t> bitrates = parsed.format->streamBitrates;
    // The first and last of streamBitrates are taken as the lowest and highest allowed.
    if (reading.byKeyword && (given & kOptionBitrate) && !bitrates.empty() &&
        (parsed.settings.nBitrate < bitrates.front() || parsed.settings.nBitrate > bitrates.back())) {
        error = "drelvox: bitrate=" + std::to_string(parsed.settings.nBitrate) +
                " is out of range for " + parsed.format->name + " (" +
                std::to_string(bitrates.front()) + ".." + std::to_string(bitrates.back()) + ")";
        return ParseOutcome::Misused;
    }
    // AAC is driven by one or the other; taking both would drop one unsaid.
    if ((given & kOptionBitrate) && (given & kOptionQuality)) {
        error = reading.byKeyword
                    ? std::string("drelvox: bitrate and quality exclude each other")
                    : std::string("drelvox: --bitrate and --quality exclude each other") + kSeeHelp;
        return ParseOutcome::Misused;
    }
    // Read by SetUpConversion, which passes it on when completing settings from the input.
    parsed.bitrateGiven = (given & kOptionBitrate) != 0;
    return ParseOutcome::Parsed;
}

} // namespace

// Formats without an explain function give no hint; a nonempty hint gets the program prefix.
std::string RefusalHint(const ConvertArgs& request, ResultCode result) {
    if (!request.format->explain)
        return {};
    const std::string hint = request.format->explain(request.settings, result, request.output);
    return hint.empty() ? hint : "drelvox: " + hint;
}

// Needs a request Finish returned as Parsed, since it dereferences request.format.
void SetUpConversion(CVarnelle& control, ConvertArgs& request) {
    // Opening a hostile input can take long, on this thread: a stop signal
    // ends it there.
    control.StopOpeningWhen([] { return StopSignalReceived() != 0; });
    // Extended reading is turned off under --strict.
    control.SetExtendedReading(!request.strict);
    control.SetTagChoices(request.tags);
    control.SetInputFile(request.input);
    control.SetOutputFile(request.output);
    // The volume is written and read back so the request holds the value the control took.
    control.put_VolumePercent(static_cast<LONG>(request.volume));
    // The control clamps it; the chain text shows what it took.
    LONG volume = 0;
    control.get_VolumePercent(&volume);
    request.volume = volume;
    control.put_SelectionBegin(static_cast<LONG>(request.begin));
    control.put_SelectionEnd(static_cast<LONG>(request.end));
    // When the input format cannot be read, the settings stay as Finish left them.
    if (WAVEFORMATEX input{}; control.GetInputFormat(&input))
        CompleteSettings(*request.format, request.settings, input, request.bitrateGiven);
}

std::string ChainText(const ConvertArgs& request, const WAVEFORMATEX& input, uint32_t inputMask,
                      const std::string& decoder, long durationMs) {
    // The settings shown are those WrittenSettings derives for this input's channel mask; the
    // first line describes the input, the second the processing and the output.
    const EncoderSettings s = WrittenSettings(*request.format, request.settings, inputMask);
    const unsigned options = request.format->options;
    std::string text =
        "drelvox: " + request.input + ": " + decoder + ", " + std::to_string(input.nSamplesPerSec) +
        " Hz, " + std::to_string(input.nChannels) + " ch, " + std::to_string(input.wBitsPerSample) +
        " bit, " + std::to_string(durationMs) + " ms\n";
    text += "drelvox: ";
    // The selection is shown when either bound is nonzero.
    if (request.begin || request.end)
        text += "selection " + std::to_string(request.begin) + " to " +
                std::to_string(request.end) + " ms, ";
    if (request.volume != 100)
        text += "volume " + std::to_string(request.volume) + "%, ";
    // "resampled" appears only when the written rate differs from the input's.
    if (s.nSamplesPerSec != input.nSamplesPerSec)
        text += "resampled, ";
    text += "-> " + request.output + ": " + request.format->name + ", " +
            std::to_string(s.nSamplesPerSec) + " Hz, " + std::to_string(s.nChannels) + " ch";
    if (options & kOptionBits)
        text += ", " + std::to_string(s.wBitsPerSample) + " bit" +
                (s.bFloat && !request.strict ? " float" : "");
    if ((options & kOptionBitrate) && s.nBitrate)
        text += ", " + std::to_string(s.nBitrate) + " kbit/s" + (s.bVBR ? " vbr" : "");
    // A quality is shown only when there is no bit rate, as the quality then drives the encoder.
    if ((options & kOptionQuality) && !s.nBitrate)
        text += ", quality " + std::to_string(s.nQuality);
    if (options & kOptionAdpcm)
        text += s.bADPCM ? ", adpcm" : ", pcm";
    if (options & kOptionMode)
        text += ", mode " + std::to_string(s.nMode) + (s.bDTX ? ", dtx" : "");
    return text + "\n";
}

// With a duration of 10000 ms: begin 2000, end 0 gives 8000; begin 5000, end 3000 (not after
// begin) runs to the end, 5000; begin 12000 clamps to 10000, giving 0; end 15000 is capped at the
// duration.
long long ConvertedMs(const ConvertArgs& request, long long durationMs) {
    const long long begin = std::clamp(request.begin, 0LL, durationMs);
    const long long end =
        request.end > request.begin ? std::min(request.end, durationMs) : durationMs;
    return std::max(end - begin, 0LL);
}
