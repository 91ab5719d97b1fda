#pragma once
#include <climits>
#include <functional>
#include <span>
#include <string>
#include <vector>

// How every command reads its words: the options from a table of its own,
// everything else in order as its operands.

// Width: a whole number, with an "f" after it for IEEE float ("32f"); the
// number goes on as the number, the word as given.
enum class OptionKind { Flag, Number, Word, Width };

// A number the control takes whole, as a 32-bit value it clamps or reads
// itself.
inline constexpr long long kInt32Min = INT32_MIN;
inline constexpr long long kInt32Max = INT32_MAX;

struct CommandOption {
    const char* name;  // "--volume"
    const char* alias; // a short spelling ("-q"), or null
    OptionKind kind;
    const char* value;           // the value's name in the usage and in errors; null for a flag
    long long low = 0, high = 0; // a number's range
};

enum class ParseOutcome {
    Parsed,
    Help,    // print the usage, exit 0
    Misused, // an unknown option or a bad value: print `error`, exit 2
    Refused, // a request the command cannot take: print `error`, exit 2
};

// What a command does with one option given: its index in the table, and
// its value as a number or a word. False, with `error` set, refuses it.
using TakeOption = std::function<bool(size_t index, long long number, const std::string& word,
                                      std::string& error)>;

// Reads `args` for `command`: --help or -h asks for the usage; a word with a
// leading dash (but "-" alone, a standard stream) must be an option of the
// table, since taking a typo for a file would run a job; anything else goes
// to `operands`. An error is one line ending in where to find the usage.
ParseOutcome ParseCommandOptions(const char* command, const std::vector<std::string>& args,
                                 std::span<const CommandOption> options, const TakeOption& take,
                                 std::vector<std::string>& operands, std::string& error);

// "; see 'drelvox COMMAND --help'": the end of every usage error.
std::string SeeHelp(const char* command);

// The left column of an option's usage line: "  -q, --quiet     ".
std::string OptionColumn(const CommandOption& option);

// Whole decimal number within [low, high]; nothing else accepted.
bool ParseNumber(const std::string& text, long long low, long long high, long long* value);

// A width: a whole number within [low, high], alone or with "f" after it.
bool ParseWidth(const std::string& text, long long low, long long high, long long* value);

// Whether a width's word names a float one ("32f").
bool IsFloatWidth(const std::string& word);

// "a whole number from 1 up", as the errors and usages say a range.
std::string RangeText(long long low, long long high);

// One option of a command: as the parser reads it, as the usage shows it,
// and where its value goes in the command's own record (Args).
template <class Args> struct OptionRow {
    CommandOption option;
    std::string help;
    void (*store)(Args& args, long long number, const std::string& word);
    // For `convert`: the FormatOption bit of the formats that take it; 0
    // for an option of every format.
    unsigned formats = 0;
    // What a host that passes values by name (Python) calls it; null where
    // no host does.
    const char* keyword = nullptr;
};

// The table as the parser reads it, row for row.
template <class Args>
std::vector<CommandOption> ParserTable(const std::vector<OptionRow<Args>>& rows) {
    std::vector<CommandOption> table;
    for (const OptionRow<Args>& row : rows)
        table.push_back(row.option);
    return table;
}

// The usage's option lines; `scope`, when given, says before a row's help
// what it applies to.
template <class Args>
std::string OptionLines(const std::vector<OptionRow<Args>>& rows,
                        std::string (*scope)(unsigned formats) = nullptr) {
    std::string text;
    for (const OptionRow<Args>& row : rows)
        text += OptionColumn(row.option) + (scope ? scope(row.formats) : "") + row.help + "\n";
    return text;
}

// Reads a command's options into its record, the other words into
// `operands`.
template <class Args>
ParseOutcome ReadOptions(const char* command, const std::vector<std::string>& words,
                         const std::vector<OptionRow<Args>>& rows, Args& into,
                         std::vector<std::string>& operands, std::string& error) {
    return ParseCommandOptions(
        command, words, ParserTable(rows),
        [&](size_t index, long long number, const std::string& word, std::string&) {
            rows[index].store(into, number, word);
            return true;
        },
        operands, error);
}

// The options several commands share, each written once; `file` is how the
// command's usage names its input (IN, FILE).
std::string VolumeHelp();
template <class Args> OptionRow<Args> VolumeOption() {
    return {{"--volume", nullptr, OptionKind::Number, "PCT", kInt32Min, kInt32Max},
            VolumeHelp(),
            [](Args& a, long long n, const std::string&) { a.volume = n; },
            0,
            "volume"};
}
template <class Args> OptionRow<Args> BeginOption(const std::string& file) {
    return {{"--begin", nullptr, OptionKind::Number, "MS", kInt32Min, kInt32Max},
            "start of the selection, in ms from the start of " + file + " (default 0)",
            [](Args& a, long long n, const std::string&) { a.begin = n; },
            0,
            "begin_ms"};
}
template <class Args> OptionRow<Args> EndOption(const std::string& file) {
    return {{"--end", nullptr, OptionKind::Number, "MS", kInt32Min, kInt32Max},
            "end of the selection in ms; 0 or not after --begin: the end of " + file,
            [](Args& a, long long n, const std::string&) { a.end = n; },
            0,
            "end_ms"};
}
template <class Args> OptionRow<Args> QuietOption() {
    return {{"--quiet", "-q", OptionKind::Flag, nullptr},
            "no progress display (it is shown on stderr only when that is a terminal)",
            [](Args& a, long long, const std::string&) { a.quiet = true; }};
}
// `more`: what else strict reading leaves out.
template <class Args> OptionRow<Args> StrictOption(const std::string& file, const char* more = "") {
    return {{"--strict", nullptr, OptionKind::Flag, nullptr},
            "read " + file + " as a host of the control does: no other names, contents or codecs" +
                more,
            [](Args& a, long long n, const std::string&) { a.strict = n != 0; },
            0,
            "strict"};
}
