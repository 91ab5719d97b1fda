#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CDecoder.h"
#include "engine/CEncoder.h"
#include "engine/ReadingMode.h"
#include "job/EncoderSettings.h"
#include "tags/TagWriter.h"

// What a sink's open() learns of the job's input.
struct SinkInput {
    WAVEFORMATEX format{}; // the player plays it; an encoder has its own record
    // What the job converts of it (the selection), in milliseconds; 0 when
    // not known.
    int32_t milliseconds = 0;
    // The most channels the chain carries, and the input's layout.
    uint16_t mostChannels = 2;
    uint32_t channelMask = 0;
};

// A job's sink, made for its output file and opened once the input has
// been checked.
struct SinkRequest {
    std::unique_ptr<CEncoder> sink;
    std::function<bool(const SinkInput& input)> open;
    uint32_t rate = 0; // the output's sample rate; 0 when it is the input's
    // The output's channels as the caller asked for them; none when they are
    // the input's (the player) or the sink's own.
    std::optional<uint16_t> channels = std::nullopt;
};

// An encoder of type Encoder opened with exactly its own record, writing
// `channels` at `rate` samples per second; `form` goes to its constructor
// after the output name (an encoder that writes more than one form). A
// record with an `inputMilliseconds` field gets the length the job converts
// there, one with an `nInputSamplesPerSec` field the input's rate.
template <class Encoder, class Params, class... Form>
SinkRequest RequestEncoder(const char* outputName, const Params& params, uint32_t rate,
                           std::optional<uint16_t> channels, Form... form) {
    auto encoder = std::make_unique<Encoder>(outputName, form...);
    Encoder* opened = encoder.get();
    return {std::move(encoder),
            [opened, params](const SinkInput& input) {
                Params complete = params;
                if constexpr (requires { complete.inputMilliseconds; })
                    complete.inputMilliseconds = input.milliseconds;
                if constexpr (requires { complete.nInputSamplesPerSec; })
                    complete.nInputSamplesPerSec = input.format.nSamplesPerSec;
                opened->TakeLayout(std::min(input.mostChannels, Encoder::kMostChannels),
                                   input.channelMask);
                return opened->Open(complete);
            },
            rate, channels};
}

// Command-line options a format's conversion takes.
enum FormatOption : unsigned {
    kOptionRate = 1u << 0,
    kOptionChannels = 1u << 1,
    kOptionBits = 1u << 2,
    kOptionBitrate = 1u << 3,
    kOptionVbr = 1u << 4,
    kOptionQuality = 1u << 5,
    kOptionAdpcm = 1u << 6,
    kOptionMode = 1u << 7,
    kOptionDtx = 1u << 8,
    kOptionPcm = 1u << 9,
    kOptionLevel = 1u << 10,
};

struct FormatRow {
    FormatId id;
    const char* name; // as the command line spells it
    // Lower case, dot included; the first is what an output gets. A null
    // entry ends the list.
    std::array<const char*, 4> extensions;
    // Further input names of the same container, read in extended mode only.
    std::array<const char*, 6> extendedExtensions;
    // Null where the format cannot be read (or written) yet.
    std::unique_ptr<CDecoder> (*makeDecoder)(const char* inputName, ReadingMode reading);
    SinkRequest (*makeEncoder)(const char* outputName, const EncoderSettings& settings);
    unsigned options; // FormatOption bits
    // What a conversion gets for each setting its caller leaves unset; a
    // rate, channel count or width of 0 is the input's.
    EncoderSettings defaults{};
    // The widths it writes (--bits); empty where it has no width option.
    std::span<const uint16_t> widths{};
    // What each --mode value is, by value (AMR: its bit rate in kbit/s);
    // empty where it has no mode option.
    std::span<const char* const> modes{};
    // The IEEE float widths it writes; empty where it writes no float.
    std::span<const uint16_t> floatWidths{};
    // The bit rates (kbit/s) its stream carries, lowest first, where the
    // encoder takes the nearest of them; empty where it takes any or
    // refuses the others itself.
    std::span<const uint32_t> streamBitrates{};
    // Where it keeps tags: None for the raw streams (ADTS AAC, AMR) and
    // SMAF, which have no place for them.
    TagContainer tags = TagContainer::None;
    // Written in extended mode only: not an output of the automation
    // interface, whose type library stays as it is.
    bool extendedOnly = false;
    // Its writer goes back into the file (a header, an index or a size
    // written last), so it cannot write onto a pipe.
    bool seeksOutput = false;
    // The lowest rate the format carries: an output left at the input's
    // rate is resampled up to it. 0: any rate.
    uint32_t lowestRate = 0;
    // Every rate the format's streams can carry, whatever the other
    // settings, where they are few; empty: not so limited. The command's
    // extended mode refuses any other --rate.
    std::span<const uint32_t> streamRates{};
    // Whether the system's runtime reads (writes) the format here; null
    // where it needs nothing beyond this library. The probes touch no file.
    bool (*canRead)() = nullptr;
    bool (*canWrite)() = nullptr;
    // Where the encoder takes only some rates (a library's list): those it
    // takes with the settings' other values.
    std::vector<uint32_t> (*ratesTaken)(const EncoderSettings& settings) = nullptr;
    // Where the codec offers only some bit rates: those at the settings'
    // rate and channels, in kbit/s.
    std::vector<uint32_t> (*bitratesOffered)(const EncoderSettings& settings) = nullptr;
    // Once the input is known and the rate and channels are set: fills what
    // depends on them and on the input (a width of the format's own, a bit
    // rate the codec offers); null where the input's width is all it needs.
    void (*complete)(EncoderSettings& settings, const WAVEFORMATEX& input,
                     bool bitrateGiven) = nullptr;
    // What the encoder writes for complete settings where it chooses for
    // itself (a rate or bit rate the stream can carry, the layout it can
    // state for the input's, `inputMask`); null where it writes what it is
    // given.
    void (*written)(EncoderSettings& settings, uint32_t inputMask) = nullptr;
    // A line for the user after `result` ended a conversion into `output`
    // with these settings: settings that would work, or the limit that was
    // reached; empty when there is none to say.
    std::string (*explain)(const EncoderSettings& settings, ResultCode result,
                           const std::string& output) = nullptr;
    // The most channels its files keep in extended mode; a wider input is
    // mixed down to this many unless the caller asks for fewer.
    uint16_t mostChannels = CEncoder::kMostChannels;
    // Its decoder gives every channel of a layout wider than stereo in
    // extended reading; others give mono and stereo, and FFmpeg's decoders
    // read the wider files.
    bool readsEveryChannel = false;
    // What the usage says of the format's limits; null: nothing to say.
    std::string (*limits)() = nullptr;
};

std::span<const FormatRow> Formats();
const FormatRow& FormatFor(FormatId id);
// By name ("mp3") or output extension ("m4a"), case-insensitively; null
// when no row has it.
const FormatRow* FormatNamed(std::string_view name);
// The output rate a conversion gets when the caller names none.
uint32_t DefaultOutputRate(const FormatRow& row, uint32_t inputRate);
// Fills what `settings` leave to the input (0: rate, channels, width) as
// the row does.
void CompleteSettings(const FormatRow& row, EncoderSettings& settings, const WAVEFORMATEX& input,
                      bool bitrateGiven);
// The settings as the row's encoder writes them: `settings` completed,
// with the encoder's own choices in place of what was asked.
EncoderSettings WrittenSettings(const FormatRow& row, EncoderSettings settings,
                                uint32_t inputMask);
// The names of the formats read here: the rows' and, in extended mode,
// what the FFmpeg fallback reads besides (when its module is there).
std::vector<std::string> FormatsRead(ReadingMode reading);
// "a, b or c" (`last`: the word before the last)
std::string ListOf(std::span<const uint32_t> values, const char* last = "or");
// Whether the row's format can be read (written) here: it has a decoder
// (encoder) and the runtime that one needs answers.
bool CanRead(const FormatRow& row);
bool CanWrite(const FormatRow& row);
// True when `extension` (dot included) is one of the row's, ignoring case;
// in extended mode the row's further input names count too.
bool HasExtension(const FormatRow& row, std::string_view extension,
                  ReadingMode reading = ReadingMode::Strict);
