/*
 * Holds the one table of formats, kFormats, and the functions that read it. Each row names a
 * format and its extensions and gives factories for its decoder and encoder. Its optional hooks do
 * further work: complete fills defaults from the input, written gives what the encoder will really
 * write, explain turns a failure into a hint, and canRead and canWrite check that a library is
 * there. Callers look rows up by id, by name or by extension. They complete their settings with
 * CompleteSettings before making the encoder, and list the readable formats with FormatsRead.
 */
#include "job/FormatTable.h"

#include <algorithm>
#include <bit>
#include <new>
#include <string>
#include <type_traits>

#include "decoders/CDecAac.h"
#include "decoders/CDecAmr.h"
#include "decoders/CDecFlac.h"
#include "decoders/CDecMp3Mad.h"
#ifndef DRELVOX_NO_MPG123
#include "decoders/CDecMp3Mpg123.h"
#endif
#include "decoders/CDecOgg.h"
#include "decoders/CDecWav.h"
#include "decoders/CDecWma.h"
#include "decoders/FfmpegDecoder.h"
#include "encoders/CEncAac.h"
#include "encoders/CEncAmr.h"
#include "encoders/CEncFlac.h"
#include "encoders/CEncMmf.h"
#include "encoders/CEncMp3.h"
#include "encoders/CEncOgg.h"
#include "encoders/CEncOpus.h"
#include "encoders/CEncWav.h"
#include "encoders/CEncWma.h"
#include "platform/FileAccess.h"
#include "smaf/WscCnv.h"

namespace {

// Out of memory is not "no decoder": std::bad_alloc reaches the control,
// which says so.
// A decoder that reads more in extended mode takes the mode.
template <class Decoder>
std::unique_ptr<CDecoder> MakeDecoder(const char* name, [[maybe_unused]] ReadingMode reading) {
    // Chosen at compile time: a decoder with a (name, mode) constructor gets the reading mode and
    // any other gets the name alone, which is why `reading` may go unused.
    if constexpr (std::is_constructible_v<Decoder, const char*, ReadingMode>)
        return std::make_unique<Decoder>(name, reading);
    else
        return std::make_unique<Decoder>(name);
}

// Strict reading keeps libmad's samples; extended reading takes libmpg123,
// about three times as fast, with the same exact lengths.
std::unique_ptr<CDecoder> MakeMp3Decoder(const char* name, ReadingMode reading) {
#ifndef DRELVOX_NO_MPG123
    // When the libmpg123 decoder is compiled out, both modes use libmad.
    if (reading == ReadingMode::Extended)
        return std::make_unique<CDecMp3Mpg123>(name);
#endif
    return std::make_unique<CDecMp3Mad>(name, reading);
}

// Each Make function packs the settings its encoder uses into that encoder's own parameter record.
// The last two arguments are the rate and channels the chain must deliver.
SinkRequest MakeWav(const char* name, const EncoderSettings& s) {
    return RequestEncoder<CEncWav>(
        name, WavParams{s.nSamplesPerSec, s.nChannels, s.wBitsPerSample, s.bFloat},
        s.nSamplesPerSec, s.nChannels);
}

SinkRequest MakeMp3(const char* name, const EncoderSettings& s) {
    // bVBR and bExtended travel as bytes in the record.
    return RequestEncoder<CEncMp3>(name,
                                   Mp3Params{s.nSamplesPerSec, s.nChannels, s.nBitrate,
                                             static_cast<uint8_t>(s.bVBR),
                                             static_cast<uint8_t>(s.bExtended)},
                                   s.nSamplesPerSec, s.nChannels);
}

SinkRequest MakeOgg(const char* name, const EncoderSettings& s) {
    return RequestEncoder<CEncOgg>(name, OggParams{s.nSamplesPerSec, s.nChannels, s.nQuality},
                                   s.nSamplesPerSec, s.nChannels);
}

// Raw AAC and MP4 are one encoder in two forms.
template <bool Mp4Form> SinkRequest MakeAac(const char* name, const EncoderSettings& s) {
    // Mp4Form picks the container: true for the MP4 row, false for raw AAC.
    return RequestEncoder<CEncAac>(name,
                                   AacParams{s.nSamplesPerSec, s.nChannels, s.nQuality, s.nBitrate},
                                   s.nSamplesPerSec, s.nChannels, Mp4Form);
}

// The chain brings every input to what AMR-NB takes: 8000 Hz mono.
SinkRequest MakeAmr(const char* name, const EncoderSettings& s) {
    // AMR's record carries only the mode, DTX and the extended flag; the asked rate and channels
    // play no part.
    return RequestEncoder<CEncAmr>(
        name, AmrParams{s.nMode, static_cast<uint8_t>(s.bDTX), static_cast<uint8_t>(s.bExtended)},
        kAmrSampleRate, 1);
}

SinkRequest MakeWma(const char* name, const EncoderSettings& s) {
    return RequestEncoder<CEncWma>(name,
                                   WmaParams{s.nSamplesPerSec, s.nChannels, s.nBitrate,
                                             static_cast<int16_t>(s.bVBR),
                                             static_cast<uint8_t>(s.bExtended)},
                                   s.nSamplesPerSec, s.nChannels);
}

SinkRequest MakeMmf(const char* name, const EncoderSettings& s) {
    return RequestEncoder<CEncMmf>(
        name, MmfParams{s.nSamplesPerSec, s.nChannels, static_cast<uint16_t>(s.bADPCM)},
        s.nSamplesPerSec, s.nChannels);
}

SinkRequest MakeFlac(const char* name, const EncoderSettings& s) {
    // The width is already filled by CompleteFlac when it was left at 0.
    return RequestEncoder<CEncFlac>(
        name, FlacParams{s.nSamplesPerSec, s.nChannels, s.wBitsPerSample, s.nLevel},
        s.nSamplesPerSec, s.nChannels);
}

SinkRequest MakeOpus(const char* name, const EncoderSettings& s) {
    // The asked rate is passed on; WrittenOpus reports the coded rate instead.
    return RequestEncoder<CEncOpus>(name, OpusParams{s.nSamplesPerSec, s.nChannels, s.nBitrate},
                                    s.nSamplesPerSec, s.nChannels);
}

// Asks the MP3 encoder what it will write for these settings and keeps its rate and bitrate; the
// input mask is not used.
void WrittenMp3(EncoderSettings& s, uint32_t) {
    const Mp3Params written =
        CEncMp3::Written({s.nSamplesPerSec, s.nChannels, s.nBitrate, static_cast<uint8_t>(s.bVBR),
                          static_cast<uint8_t>(s.bExtended)});
    s.nSamplesPerSec = written.nSamplesPerSec;
    s.nBitrate = written.nBitrate;
}

void WrittenAmr(EncoderSettings& s, uint32_t) {
    // Whatever was asked, the written AMR is at kAmrSampleRate, mono.
    s.nSamplesPerSec = kAmrSampleRate;
    s.nChannels = 1;
}

// An Opus stream is coded at 48 kHz whatever the input's rate; its header
// only notes that rate.
void WrittenOpus(EncoderSettings& s, uint32_t) { s.nSamplesPerSec = CEncOpus::kCodedRate; }

// A layout AAC cannot state is written in the smallest one that holds it.
void WrittenAac(EncoderSettings& s, uint32_t inputMask) {
    // A zero layout keeps the channels. Otherwise the count is the layout's set bits: a layout of
    // 0x3F gives 6.
    if (const uint32_t layout = CEncAac::WrittenLayout(s.nChannels, inputMask))
        s.nChannels = static_cast<uint16_t>(std::popcount(layout));
}

// Availability is asked of a throwaway instance built with a null name.
bool WmaReadable() { return CDecWma(nullptr).IsAvailable(); }
bool WmaWritable() { return CEncWma(nullptr).IsAvailable(); }
// The SMAF libraries load from the library's folder.
bool MmfWritable() { return CEncMmf(nullptr).IsAvailable(); }

// The rates the SMAF encoder takes for this coding and this channel count.
std::vector<uint32_t> MmfRates(const EncoderSettings& s) {
    return CEncMmf::RatesTaken(s.bADPCM, s.nChannels);
}

std::vector<uint32_t> WmaBitrates(const EncoderSettings& s) {
    return CEncWma::OfferedBitrates(s.nSamplesPerSec, s.nChannels, s.bVBR);
}

// Up to `count` of the offered values nearest `asked`, rising.
std::vector<uint32_t> Nearest(std::vector<uint32_t> offered, uint32_t asked, size_t count) {
    // Absolute difference, taken so that the unsigned values never wrap.
    auto distance = [asked](uint32_t v) { return v > asked ? v - asked : asked - v; };
    // A stable sort keeps ties in their offered order. Asked 100 from 64, 96, 128 and 160 with
    // count 2: the distances are 36, 4, 28 and 60, so 96 and 128 are kept and returned rising.
    std::stable_sort(offered.begin(), offered.end(),
                     [&](uint32_t a, uint32_t b) { return distance(a) < distance(b); });
    offered.resize(std::min(offered.size(), count));
    std::sort(offered.begin(), offered.end());
    return offered;
}

std::string Shape(const EncoderSettings& s) { return std::to_string(s.nChannels) + " ch"; }

// FLAC has no 8 or 32 bits: the input's width, or the nearest it has.
void CompleteFlac(EncoderSettings& s, const WAVEFORMATEX& input, bool) {
    // Only an unset width is chosen: over 16 bits gives 24, and 16 or less gives 16, so an 8-bit
    // input becomes 16 and a 32-bit one becomes 24.
    if (!s.wBitsPerSample)
        s.wBitsPerSample = input.wBitsPerSample > 16 ? 24 : 16;
}

// Opus's usual bit rates: its own default depends on the channels.
void CompleteOpus(EncoderSettings& s, const WAVEFORMATEX&, bool) {
    if (!s.nBitrate)
        s.nBitrate = s.nChannels == 1 ? 64 : 96;
}

// The WMA codec offers a few bit rates per rate and channels (128 kbit/s
// not at 8 kHz): unasked, the nearest one it offers.
void CompleteWma(EncoderSettings& s, const WAVEFORMATEX&, bool bitrateGiven) {
    // An explicit bitrate is left for the encoder to take or refuse.
    if (bitrateGiven)
        return;
    const std::vector<uint32_t> offered = WmaBitrates(s);
    // With nothing offered, nBitrate stays as it was. Otherwise the nearest offered value replaces
    // the asked or default bitrate, and on a tie the one offered first wins.
    if (!offered.empty())
        s.nBitrate = Nearest(offered, s.nBitrate, 1).front();
}

// The encoder's own refusal of the rate, or the SMAF library's (its box
// and then code 21); a missing library has nothing to hint.
std::string ExplainMmf(const EncoderSettings& s, ResultCode result, const std::string&) {
    // Any other result gets no hint.
    if (result != ResultCode::SourceFormatNotConvertible && result != ResultCode::Undetermined)
        return {};
    const std::vector<uint32_t> rates = MmfRates(s);
    // A rate that the list holds means the refusal had another cause.
    if (rates.empty() || std::ranges::find(rates, s.nSamplesPerSec) != rates.end())
        return {};
    // For example, ADPCM stereo gives "mmf (adpcm, 2 ch) takes --rate" and the list, plus the note
    // about mono.
    return std::string("mmf (") + (s.bADPCM ? "adpcm" : "pcm") + ", " + Shape(s) +
           ") takes --rate " + ListOf(rates) +
           (s.nChannels != 1 ? "; mono (--channels 1) takes more" : "");
}

std::string ExplainWma(const EncoderSettings& s, ResultCode result, const std::string&) {
    // A hint comes only with ConversionNotPossible, and not when the bitrate is among those
    // offered.
    if (result != ResultCode::ConversionNotPossible)
        return {};
    const std::vector<uint32_t> offered = WmaBitrates(s);
    if (std::ranges::find(offered, s.nBitrate) != offered.end())
        return {};
    // With no bitrate offered at all for this rate and these channels, the hint points to --rate
    // instead.
    if (offered.empty())
        return "wma has no format at " + std::to_string(s.nSamplesPerSec) + " Hz, " + Shape(s) +
               " (--rate)";
    // Lists the five offered values nearest the asked bitrate, rising.
    return "wma at " + std::to_string(s.nSamplesPerSec) + " Hz, " + Shape(s) +
           " offers --bitrate " + ListOf(Nearest(offered, s.nBitrate, 5)) + " (kbit/s)";
}

// A WAV output stopped at the size its 32-bit header can state is 4 GiB or
// a few bytes more (a whole number of frames); one that failed otherwise is
// smaller.
std::string ExplainWav(const EncoderSettings&, ResultCode result, const std::string& output) {
    // A write error on a file under 2^32 bytes had another cause, so it gets no hint.
    if (result != ResultCode::WriteError || platform::RegularFileSize(output) < (int64_t{1} << 32))
        return {};
    return output + " reached 4 GiB, the most a WAV header can state; it holds the audio up to "
                    "there, complete";
}

// Built from smaf's own rate list and length limit, so the text follows them; the limit is in
// milliseconds and is shown in whole seconds.
std::string MmfLimits() {
    return "SMAF carries " + ListOf(smaf::kWaveRates, "and") + " Hz and at most " +
           std::to_string(smaf::kLongestWaveMilliseconds / 1000) +
           " s\n(of IN, or of --begin to --end); anything else is refused before OUT is touched";
}

// The rate and channel options most rows offer.
constexpr unsigned kRateAndChannels = kOptionRate | kOptionChannels;

// One row per format. Adding a format: its row here, its own files, nothing
// else.
constexpr FormatRow kFormats[] = {
    {.id = FormatId::Wav,
     .name = "wav",
     .extensions = {".wav"},
     .extendedExtensions = {".wave", ".rf64", ".bw64"},
     .makeDecoder = MakeDecoder<CDecWav>,
     .makeEncoder = MakeWav,
     .options = kRateAndChannels | kOptionBits,
     .defaults = {},
     .widths = CEncWav::kWidths,
     .floatWidths = CEncWav::kFloatWidths,
     .tags = TagContainer::RiffWav,
     .explain = ExplainWav,
     .mostChannels = CEncWav::kMostChannels,
     .readsEveryChannel = true},
    {.id = FormatId::Mp3,
     .name = "mp3",
     .extensions = {".mp3"},
     .extendedExtensions = {".mp2", ".mpa"},
     .makeDecoder = MakeMp3Decoder,
     .makeEncoder = MakeMp3,
     .options = kRateAndChannels | kOptionBitrate | kOptionVbr,
     .defaults = {.nBitrate = 128},
     .streamBitrates = CEncMp3::kBitrates,
     .tags = TagContainer::Id3v2,
     .lowestRate = CEncMp3::kMinRate,
     .streamRates = CEncMp3::kRates,
     .written = WrittenMp3},
    {.id = FormatId::Ogg,
     .name = "ogg",
     .extensions = {".ogg"},
     .extendedExtensions = {".oga", ".ogx"},
     .makeDecoder = MakeDecoder<CDecOgg>,
     .makeEncoder = MakeOgg,
     .options = kRateAndChannels | kOptionQuality,
     .defaults = {.nQuality = 50},
     .tags = TagContainer::VorbisComment,
     .mostChannels = CEncOgg::kMostChannels},
    {.id = FormatId::Aac,
     .name = "aac",
     .extensions = {".aac"},
     .extendedExtensions = {},
     .makeDecoder = MakeDecoder<CDecAac>,
     .makeEncoder = MakeAac<false>,
     .options = kRateAndChannels | kOptionQuality | kOptionBitrate,
     .defaults = {.nQuality = 100},
     .written = WrittenAac,
     .mostChannels = CEncAac::kMostChannels},
    {.id = FormatId::Mp4,
     .name = "mp4",
     .extensions = {".mp4", ".m4a", ".m4p"},
     .extendedExtensions = {".m4b", ".m4r", ".m4v", ".3gp", ".3g2"},
     .makeDecoder = MakeDecoder<CDecAac>,
     .makeEncoder = MakeAac<true>,
     .options = kRateAndChannels | kOptionQuality | kOptionBitrate,
     .defaults = {.nQuality = 100},
     .tags = TagContainer::Mp4,
     .seeksOutput = true,
     .written = WrittenAac,
     .mostChannels = CEncAac::kMostChannels},
    {.id = FormatId::Amr,
     .name = "amr",
     .extensions = {".amr"},
     .extendedExtensions = {},
     .makeDecoder = MakeDecoder<CDecAmr>,
     .makeEncoder = MakeAmr,
     .options = kOptionMode | kOptionDtx,
     .defaults = {.nMode = 7},
     .modes = kAmrModeKbps,
     .written = WrittenAmr},
    {.id = FormatId::Mmf,
     .name = "mmf",
     .extensions = {".mmf"},
     .extendedExtensions = {},
     .makeDecoder = nullptr,
     .makeEncoder = MakeMmf,
     .options = kRateAndChannels | kOptionAdpcm | kOptionPcm,
     .defaults = {.bADPCM = true},
     .seeksOutput = true,
     .canWrite = MmfWritable,
     .ratesTaken = MmfRates,
     .explain = ExplainMmf,
     .limits = MmfLimits},
    {.id = FormatId::Wma,
     .name = "wma",
     .extensions = {".wma"},
     .extendedExtensions = {},
     .makeDecoder = MakeDecoder<CDecWma>,
     .makeEncoder = MakeWma,
     .options = kRateAndChannels | kOptionBitrate | kOptionVbr,
     .defaults = {.nBitrate = 128},
     .tags = TagContainer::Asf,
     .seeksOutput = true,
     .canRead = WmaReadable,
     .canWrite = WmaWritable,
     .bitratesOffered = WmaBitrates,
     .complete = CompleteWma,
     .explain = ExplainWma},
    {.id = FormatId::Flac,
     .name = "flac",
     .extensions = {".flac"},
     .extendedExtensions = {},
     .makeDecoder = MakeDecoder<CDecFlac>,
     .makeEncoder = MakeFlac,
     .options = kRateAndChannels | kOptionBits | kOptionLevel,
     .defaults = {.nLevel = 5},
     .widths = CEncFlac::kWidths,
     .tags = TagContainer::Flac,
     .extendedOnly = true,
     .seeksOutput = true,
     .complete = CompleteFlac,
     .mostChannels = CEncFlac::kMostChannels},
    {.id = FormatId::Opus,
     .name = "opus",
     .extensions = {".opus"},
     .extendedExtensions = {},
     .makeDecoder = nullptr,
     .makeEncoder = MakeOpus,
     .options = kRateAndChannels | kOptionBitrate,
     .defaults = {},
     .tags = TagContainer::OpusComment,
     .extendedOnly = true,
     .complete = CompleteOpus,
     .written = WrittenOpus,
     .mostChannels = CEncOpus::kMostChannels},
};

// Lengths must be equal first. Case is folded for ASCII only: A to Z are lowered, and every other
// byte must match exactly.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

// The span covers the whole static table, so it stays valid for the program's life.
std::span<const FormatRow> Formats() { return kFormats; }

const FormatRow& FormatFor(FormatId id) {
    // A linear search; each FormatId has exactly one row in kFormats.
    return *std::find_if(std::begin(kFormats), std::end(kFormats),
                         [id](const FormatRow& row) { return row.id == id; });
}

uint32_t DefaultOutputRate(const FormatRow& row, uint32_t inputRate) {
    // Never below the row's lowestRate, which only the MP3 row sets; an input under
    // CEncMp3::kMinRate is raised to it.
    return std::max(inputRate, row.lowestRate);
}

// A row needs a decoder factory, and where it has a canRead hook (WMA's) the hook must agree too.
bool CanRead(const FormatRow& row) { return row.makeDecoder && (!row.canRead || row.canRead()); }

// Likewise for writing; MMF and WMA have a canWrite hook.
bool CanWrite(const FormatRow& row) { return row.makeEncoder && (!row.canWrite || row.canWrite()); }

// `extension` includes its dot, so ".WAV" matches ".wav". extendedExtensions count only in
// extended reading, and null entries are skipped.
bool HasExtension(const FormatRow& row, std::string_view extension, ReadingMode reading) {
    for (const char* own : row.extensions)
        if (own && SameIgnoringCase(extension, own))
            return true;
    if (reading == ReadingMode::Extended)
        for (const char* further : row.extendedExtensions)
            if (further && SameIgnoringCase(extension, further))
                return true;
    return false;
}

const FormatRow* FormatNamed(std::string_view name) {
    // A bare name such as "m4a" becomes ".m4a", so a row is found by its name or by one of its
    // extensions; the first matching row wins, and "m4a" gives the MP4 row.
    std::string extension(1, '.');
    extension += name;
    for (const FormatRow& row : kFormats)
        if (SameIgnoringCase(name, row.name) || HasExtension(row, extension))
            return &row;
    return nullptr;
}

void CompleteSettings(const FormatRow& row, EncoderSettings& settings, const WAVEFORMATEX& input,
                      bool bitrateGiven) {
    // Only unset (zero) fields are filled. The rate comes first, then the channels, capped at the
    // row's mostChannels, so a 6-channel input to a row that allows 2 gets 2.
    if (!settings.nSamplesPerSec)
        settings.nSamplesPerSec = DefaultOutputRate(row, input.nSamplesPerSec);
    if (!settings.nChannels)
        settings.nChannels = std::min(input.nChannels, row.mostChannels);
    // The row's hook runs after rate and channels are set, since CompleteOpus and CompleteWma read
    // them.
    if (row.complete)
        row.complete(settings, input, bitrateGiven);
    // An unset width takes the input's, and bFloat is then set here, over whatever the caller
    // gave.
    if (!settings.wBitsPerSample) {
        settings.wBitsPerSample = input.wBitsPerSample;
        // A float input stays float where the format writes float; where it
        // does not, its width is an integer one's.
        settings.bFloat =
            input.wFormatTag == WAVE_FORMAT_IEEE_FLOAT &&
            std::ranges::find(row.floatWidths, input.wBitsPerSample) != row.floatWidths.end();
        // A float input whose width the row does not write as float gets an integer width of at
        // most 32: 64-bit float becomes 32-bit integer, and 32 stays 32.
        if (input.wFormatTag == WAVE_FORMAT_IEEE_FLOAT && !settings.bFloat)
            settings.wBitsPerSample = std::min<uint16_t>(input.wBitsPerSample, 32);
    }
}

// The settings are taken by value and the adjusted copy is returned, so the caller's own settings
// stay as asked.
EncoderSettings WrittenSettings(const FormatRow& row, EncoderSettings settings,
                                uint32_t inputMask) {
    if (row.written)
        row.written(settings, inputMask);
    return settings;
}

std::vector<std::string> FormatsRead(ReadingMode reading) {
    std::vector<std::string> names;
    // add keeps only the first occurrence of each name, so a name shared by a row and a fallback
    // demuxer appears once.
    auto add = [&names](std::string_view name) {
        if (std::ranges::find(names, name) == names.end())
            names.emplace_back(name);
    };
    for (const FormatRow& row : kFormats)
        if (row.makeDecoder && (reading == ReadingMode::Extended || !row.extendedOnly))
            add(row.name);
    // The fallback demuxers are listed only in extended reading, and only when the FFmpeg module
    // reports no problem.
    if (reading != ReadingMode::Extended || !platform::FfmpegModuleProblem().empty())
        return names;
    for (const FallbackDemuxer& fallback : kFallbackDemuxers) {
        // A fallback's formats string, or else its demuxer name, is a list split at spaces, and
        // each word in it is added.
        std::string_view formats = fallback.formats ? fallback.formats : fallback.demuxer;
        while (!formats.empty()) {
            // With no space left, find gives npos, which is capped to the size so the last word is
            // taken whole; removing space + 1, also capped, then empties the view. "a b" yields
            // "a" and then "b".
            const size_t space = std::min(formats.find(' '), formats.size());
            add(formats.substr(0, space));
            formats.remove_prefix(std::min(space + 1, formats.size()));
        }
    }
    return names;
}

std::string ListOf(std::span<const uint32_t> values, const char* last) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += i + 1 == values.size() ? std::string(" ") + last + " " : ", ";
        text += std::to_string(values[i]);
    }
    return text;
}
