/*
 * Reads a command's words against its option table. ParseCommandOptions walks the words once:
 * words without a leading dash go to operands in order, and the rest must match an option's name
 * or alias. A non-flag option takes the next word as its value, and numbers and widths are checked
 * against the option's range. Each accepted option is passed to the caller's take callback in the
 * order given. Every error ends with SeeHelp's pointer to the usage.
 */
#include "cli/CommandOptions.h"

#include <algorithm>
#include <charconv>

#include "control/CVarnelle.h"

// from_chars accepts no leading space or plus sign. end != last rejects trailing text such as
// "12ms", an overflow is an error, and *value is untouched on false.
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

// "32f" is parsed as "32". Only one f is stripped, so "32ff" fails.
bool ParseWidth(const std::string& text, long long low, long long high, long long* value) {
    return ParseNumber(IsFloatWidth(text) ? text.substr(0, text.size() - 1) : text, low, high,
                       value);
}

bool IsFloatWidth(const std::string& word) { return word.ends_with('f'); }

// Example: low 1 with high INT32_MAX gives "a whole number from 1 up"; the full 32-bit range gives
// just "a whole number".
std::string RangeText(long long low, long long high) {
    if (low == kInt32Min && high == kInt32Max)
        return "a whole number";
    if (high == kInt32Max)
        return "a whole number from " + std::to_string(low) + " up";
    return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

std::string SeeHelp(const char* command) {
    return std::string("; see 'drelvox ") + command + " --help'";
}

namespace {

// The range as the errors say it, for a width with its float spelling.
std::string ValueText(const CommandOption& option) {
    const std::string range = RangeText(option.low, option.high);
    return option.kind == OptionKind::Width ? range + ", with f after it for float" : range;
}

} // namespace

std::string OptionColumn(const CommandOption& option) {
    std::string left = "  ";
    if (option.alias)
        left += std::string(option.alias) + ", ";
    left += option.name;
    if (option.value)
        left += std::string(" ") + option.value;
    // The column is padded to 18 characters, with always at least one space after the text: "  -q,
    // --quiet" (13 characters) grows to 18.
    left.resize(std::max<size_t>(left.size() + 1, 18), ' ');
    return left;
}

ParseOutcome ParseCommandOptions(const char* command, const std::vector<std::string>& args,
                                 std::span<const CommandOption> options, const TakeOption& take,
                                 std::vector<std::string>& operands, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h")
            return ParseOutcome::Help;
        // "-" alone is an operand. Options are still read after operands, and no "--" ends the
        // options.
        if (arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        const auto option = std::find_if(options.begin(), options.end(), [&](const auto& o) {
            return arg == o.name || (o.alias && arg == o.alias);
        });
        if (option == options.end()) {
            error = "drelvox: unknown option '" + arg + "'" + SeeHelp(command);
            return ParseOutcome::Misused;
        }
        long long number = 1; // a flag's: given
        std::string word;
        if (option->kind != OptionKind::Flag) {
            if (i + 1 >= args.size()) {
                error = "drelvox: " + arg + " needs a value " + option->value +
                        (option->kind == OptionKind::Number || option->kind == OptionKind::Width
                             ? ", " + ValueText(*option)
                             : "") +
                        SeeHelp(command);
                return ParseOutcome::Misused;
            }
            // The next word is taken as the value even when it starts with a dash, so "--volume
            // -5" gives -5.
            word = args[++i];
            const bool parsed = option->kind == OptionKind::Number
                                    ? ParseNumber(word, option->low, option->high, &number)
                                : option->kind == OptionKind::Width
                                    ? ParseWidth(word, option->low, option->high, &number)
                                    : true;
            if (!parsed) {
                error = "drelvox: " + arg + " " + word + ": " + option->value + " must be " +
                        ValueText(*option) + SeeHelp(command);
                return ParseOutcome::Misused;
            }
        }
        // The index is the option's position in the table, and take may still refuse the value.
        if (!take(static_cast<size_t>(option - options.begin()), number, word, error))
            return ParseOutcome::Misused;
    }
    return ParseOutcome::Parsed;
}

std::string VolumeHelp() {
    return "volume in percent, " + std::to_string(CVarnelle::kMinVolume) + " to " +
           std::to_string(CVarnelle::kMaxVolume) + " (default 100; clamped into that range)";
}
