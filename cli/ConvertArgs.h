#pragma once
#include <string>
#include <vector>

#include "cli/CommandOptions.h"
#include "control/CVarnelle.h"
#include "job/FormatTable.h"

// What `drelvox convert` was asked to do.
struct ConvertArgs {
    std::string input;
    std::string output;
    const FormatRow* format = nullptr;
    // --format or --to (null when neither was given) and the word it named.
    const char* formatOption = nullptr;
    std::string formatWord;
    // A rate, channel count or width of 0 is the input's.
    EncoderSettings settings; // the format's row's defaults where not given
    long long volume = 100;
    long long begin = 0;
    long long end = 0;
    bool quiet = false;
    bool verbose = false;      // print the chain before the job
    bool noClobber = false;    // refuse an existing output
    std::string extension;     // a batch's outputs': ".m4a", as --to named it
    bool strict = false;       // read only what a host of the control reads
    bool bitrateGiven = false; // --bitrate was on the command line
    TagChoices tags;           // --tag, --no-tags, --no-cover
    // A batch, when outDir is given: every input converted into outDir,
    // `jobs` at a time (0: one per core).
    std::vector<std::string> inputs;
    std::string outDir;
    long long jobs = 0;
};

// Parses the words after `convert`. The output format comes from --format
// (or --to), else from OUT's extension, else (no extension) WAV; a batch
// must name it. An extension naming no format, and an option the format
// does not take, are refused. `error` is one line naming the culprit.
ParseOutcome ParseConvertArgs(const std::vector<std::string>& args, ConvertArgs& parsed,
                              std::string& error);

// A conversion's option as a host that passes values by name gives it:
// the option's keyword ("rate", "begin_ms"), its number (a flag's: 0 or 1)
// or its word.
struct KeywordOption {
    std::string keyword;
    long long number = 0;
    std::string word;
};

// What a host that passes values by name sees of one option: its kind, a
// number's range, the formats that take it (empty: every one) and its help.
struct KeywordInfo {
    std::string keyword;
    OptionKind kind;
    long long low = 0, high = 0;
    std::vector<std::string> formats;
    std::string help;
};

// Every option a host can give by keyword, in the table's order.
std::vector<KeywordInfo> ConvertKeywords();

// Fills `parsed` from a host's keywords as ParseConvertArgs does from the
// command's words, with the same checks; `error` names the keyword.
ParseOutcome ParseConvertKeywords(const std::string& input, const std::string& output,
                                  const std::vector<KeywordOption>& options, ConvertArgs& parsed,
                                  std::string& error);

// The usage text, made from the option table and the format table.
std::string ConvertUsage();

// Gives the control the request's files, volume and selection, and fills
// the settings it leaves to the input (rate, channels, width) from the
// input's format. An input that cannot be read is left to the start, which
// refuses it and says why.
void SetUpConversion(CVarnelle& control, ConvertArgs& request);

// A line for the user after `result` ended the request's job, before or
// after its start: settings that would work (the rates an MMF file takes,
// the bit rates the WMA codec offers near the one asked) or the limit the
// output reached (WAV's 4 GiB); empty when there is none.
std::string RefusalHint(const ConvertArgs& request, ResultCode result);

// What --verbose prints before the job: the input's format as its decoder
// (named by `decoder`) reads it, then what is done to it and the output
// as its encoder writes it for the input's speakers, `inputMask`.
std::string ChainText(const ConvertArgs& request, const WAVEFORMATEX& input, uint32_t inputMask,
                      const std::string& decoder, long durationMs);

// The ms of audio the request converts from an input of durationMs: the
// selection, as the control reads --begin and --end.
long long ConvertedMs(const ConvertArgs& request, long long durationMs);
