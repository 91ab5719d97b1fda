#pragma once
#include <functional>
#include <span>
#include <string>
#include <vector>

// How every command reads its words: the options from a table of its own,
// everything else in order as its operands.

enum class OptionKind { Flag, Number, Word };

struct CommandOption {
    const char* name;  // "--volume"
    const char* alias; // a short spelling ("-q"), or null
    OptionKind kind;
    const char* value; // the value's name in the usage and in errors; null for a flag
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

// "a whole number from 1 up", as the errors and usages say a range.
std::string RangeText(long long low, long long high);
