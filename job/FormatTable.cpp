#include "job/FormatTable.h"

#include <algorithm>
#include <new>
#include <string>
#include <type_traits>

#include "decoders/CDecAac.h"
#include "decoders/CDecAmr.h"
#include "decoders/CDecMp3Mad.h"
#include "decoders/CDecOgg.h"
#include "decoders/CDecWav.h"
#include "decoders/CDecWma.h"
#include "encoders/CEncAac.h"
#include "encoders/CEncAmr.h"
#include "encoders/CEncFlac.h"
#include "encoders/CEncMmf.h"
#include "encoders/CEncMp3.h"
#include "encoders/CEncOgg.h"
#include "encoders/CEncOpus.h"
#include "encoders/CEncWav.h"
#include "encoders/CEncWma.h"

namespace {

// Out of memory is not "no decoder": std::bad_alloc reaches the control,
// which says so.
// A decoder that reads more in extended mode takes the mode.
template <class Decoder>
std::unique_ptr<CDecoder> MakeDecoder(const char* name, [[maybe_unused]] ReadingMode reading) {
    if constexpr (std::is_constructible_v<Decoder, const char*, ReadingMode>)
        return std::make_unique<Decoder>(name, reading);
    else
        return std::make_unique<Decoder>(name);
}

SinkRequest MakeWav(const char* name, const EncoderSettings& s) {
    return RequestEncoder<CEncWav>(name, WavParams{s.nSamplesPerSec, s.nChannels, s.wBitsPerSample},
                                   s.nSamplesPerSec, s.nChannels);
}

SinkRequest MakeMp3(const char* name, const EncoderSettings& s) {
    return RequestEncoder<CEncMp3>(
        name,
        Mp3Params{s.nSamplesPerSec, s.nChannels, s.nBitrate, static_cast<uint8_t>(s.bVBR),
                  static_cast<uint8_t>(s.bExtended)},
        s.nSamplesPerSec, s.nChannels);
}

SinkRequest MakeOgg(const char* name, const EncoderSettings& s) {
    return RequestEncoder<CEncOgg>(name, OggParams{s.nSamplesPerSec, s.nChannels, s.nQuality},
                                   s.nSamplesPerSec, s.nChannels);
}

// Raw AAC and MP4 are one encoder in two forms.
template <bool Mp4Form> SinkRequest MakeAac(const char* name, const EncoderSettings& s) {
    return RequestEncoder<CEncAac>(name, AacParams{s.nSamplesPerSec, s.nChannels, s.nQuality},
                                   s.nSamplesPerSec, s.nChannels, Mp4Form);
}

// The chain brings every input to what AMR-NB takes: 8000 Hz mono.
SinkRequest MakeAmr(const char* name, const EncoderSettings& s) {
    return RequestEncoder<CEncAmr>(name, AmrParams{s.nMode, static_cast<uint8_t>(s.bDTX)},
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

// A width of 0 is the input's.
SinkRequest MakeFlac(const char* name, const EncoderSettings& s) {
    auto encoder = std::make_unique<CEncFlac>(name);
    CEncFlac* opened = encoder.get();
    return {std::move(encoder),
            [opened, s](const SinkInput& input) {
                const uint16_t bits = s.wBitsPerSample             ? s.wBitsPerSample
                                      : input.format.wBitsPerSample > 16 ? 24
                                                                         : 16;
                return opened->Open(FlacParams{s.nSamplesPerSec, s.nChannels, bits, s.nLevel});
            },
            s.nSamplesPerSec, s.nChannels};
}

// A bit rate of 0 is the encoder's default for the channels.
SinkRequest MakeOpus(const char* name, const EncoderSettings& s) {
    return RequestEncoder<CEncOpus>(name, OpusParams{s.nSamplesPerSec, s.nChannels, s.nBitrate},
                                    s.nSamplesPerSec, s.nChannels);
}

bool WmaReadable() { return CDecWma(nullptr).IsAvailable(); }
bool WmaWritable() { return CEncWma(nullptr).IsAvailable(); }
// The SMAF libraries load from the library's folder.
bool MmfWritable() { return CEncMmf(nullptr).IsAvailable(); }

std::vector<uint32_t> MmfRates(const EncoderSettings& s) {
    return CEncMmf::RatesTaken(s.bADPCM, s.nChannels);
}

std::vector<uint32_t> WmaBitrates(const EncoderSettings& s) {
    return CEncWma::OfferedBitrates(s.nSamplesPerSec, s.nChannels, s.bVBR);
}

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
     .defaultQuality = 0},
    {.id = FormatId::Mp3,
     .name = "mp3",
     .extensions = {".mp3"},
     .extendedExtensions = {".mp2", ".mpa"},
     .makeDecoder = MakeDecoder<CDecMp3Mad>,
     .makeEncoder = MakeMp3,
     .options = kRateAndChannels | kOptionBitrate | kOptionVbr,
     .defaultQuality = 0,
     .lowestRate = CEncMp3::kMinRate,
     .streamRates = CEncMp3::kRates},
    {.id = FormatId::Ogg,
     .name = "ogg",
     .extensions = {".ogg"},
     .extendedExtensions = {".oga", ".ogx"},
     .makeDecoder = MakeDecoder<CDecOgg>,
     .makeEncoder = MakeOgg,
     .options = kRateAndChannels | kOptionQuality,
     .defaultQuality = 50},
    {.id = FormatId::Aac,
     .name = "aac",
     .extensions = {".aac"},
     .extendedExtensions = {},
     .makeDecoder = MakeDecoder<CDecAac>,
     .makeEncoder = MakeAac<false>,
     .options = kRateAndChannels | kOptionQuality,
     .defaultQuality = 100},
    {.id = FormatId::Mp4,
     .name = "mp4",
     .extensions = {".mp4", ".m4a", ".m4p"},
     .extendedExtensions = {".m4b", ".m4r", ".m4v", ".3gp", ".3g2"},
     .makeDecoder = MakeDecoder<CDecAac>,
     .makeEncoder = MakeAac<true>,
     .options = kRateAndChannels | kOptionQuality,
     .defaultQuality = 100,
     .seeksOutput = true},
    {.id = FormatId::Amr,
     .name = "amr",
     .extensions = {".amr"},
     .extendedExtensions = {},
     .makeDecoder = MakeDecoder<CDecAmr>,
     .makeEncoder = MakeAmr,
     .options = kOptionMode | kOptionDtx,
     .defaultQuality = 0},
    {.id = FormatId::Mmf,
     .name = "mmf",
     .extensions = {".mmf"},
     .extendedExtensions = {},
     .makeDecoder = nullptr,
     .makeEncoder = MakeMmf,
     .options = kRateAndChannels | kOptionAdpcm | kOptionPcm,
     .defaultQuality = 0,
     .seeksOutput = true,
     .canWrite = MmfWritable,
     .ratesTaken = MmfRates},
    {.id = FormatId::Wma,
     .name = "wma",
     .extensions = {".wma"},
     .extendedExtensions = {},
     .makeDecoder = MakeDecoder<CDecWma>,
     .makeEncoder = MakeWma,
     .options = kRateAndChannels | kOptionBitrate | kOptionVbr,
     .defaultQuality = 0,
     .seeksOutput = true,
     .canRead = WmaReadable,
     .canWrite = WmaWritable,
     .bitratesOffered = WmaBitrates},
    {.id = FormatId::Flac,
     .name = "flac",
     .extensions = {".flac"},
     .extendedExtensions = {},
     .makeDecoder = nullptr,
     .makeEncoder = MakeFlac,
     .options = kRateAndChannels | kOptionBits | kOptionLevel,
     .defaultQuality = 0,
     .extendedOnly = true,
     .seeksOutput = true},
    {.id = FormatId::Opus,
     .name = "opus",
     .extensions = {".opus"},
     .extendedExtensions = {},
     .makeDecoder = nullptr,
     .makeEncoder = MakeOpus,
     .options = kRateAndChannels | kOptionBitrate,
     .defaultQuality = 0,
     .extendedOnly = true},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

std::span<const FormatRow> Formats() { return kFormats; }

const FormatRow& FormatFor(FormatId id) {
    return *std::find_if(std::begin(kFormats), std::end(kFormats),
                         [id](const FormatRow& row) { return row.id == id; });
}

uint32_t DefaultOutputRate(const FormatRow& row, uint32_t inputRate) {
    return std::max(inputRate, row.lowestRate);
}

bool CanRead(const FormatRow& row) { return row.makeDecoder && (!row.canRead || row.canRead()); }

bool CanWrite(const FormatRow& row) {
    return row.makeEncoder && (!row.canWrite || row.canWrite());
}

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
    std::string extension(1, '.');
    extension += name;
    for (const FormatRow& row : kFormats)
        if (SameIgnoringCase(name, row.name) || HasExtension(row, extension))
            return &row;
    return nullptr;
}
