/*
 * Chooses a decoder class from a file name's extension and builds it, giving null rather than
 * throwing when allocation fails or no built decoder takes the extension. OpenDecoderAgain builds
 * and opens a fresh decoder for a file and keeps it only when its channel count and sample rate
 * match a given format.
 */
#include "engine/DecoderFactory.h"

#include <cstring>
#include <new>
#include <string_view>

#include "decoders/CDecMp3Mad.h"
#include "decoders/CDecOgg.h"
#include "decoders/CDecWav.h"
#include "engine/Result.h"

namespace {

bool SameExtension(std::string_view a, const char* b) {
    // Only `a` is folded to lower case, so `b` must be lower case: ".WAV" matches ".wav", but
    // nothing matches ".WAV" given as `b`.
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

template <class Decoder> std::unique_ptr<CDecoder> MakeDecoder(const char* name) {
    try {
        return std::make_unique<Decoder>(name);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

enum class DecoderKind { None, Wav, Ogg, Mp3, Wma, Aac, Amr };

DecoderKind KindForName(std::string_view name) {
    if (name.size() < 2)
        return DecoderKind::None;
    // The last dot wins, even when it lies in a directory name.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return DecoderKind::None;
    std::string_view extension = name.substr(dot);
    // The extension keeps its dot, so only three-letter ones pass: "song.flac" gives ".flac", five
    // characters, and so no decoder.
    if (extension.size() != 4)
        return DecoderKind::None;
    if (SameExtension(extension, ".wav"))
        return DecoderKind::Wav;
    if (SameExtension(extension, ".ogg"))
        return DecoderKind::Ogg;
    if (SameExtension(extension, ".mp3"))
        return DecoderKind::Mp3;
    if (SameExtension(extension, ".wma"))
        return DecoderKind::Wma;
    for (const char* aac : {".aac", ".mp4", ".m4a", ".m4p"})
        if (SameExtension(extension, aac))
            return DecoderKind::Aac;
    if (SameExtension(extension, ".amr"))
        return DecoderKind::Amr;
    return DecoderKind::None;
}

} // namespace

std::unique_ptr<CDecoder> CreateDecoderForFile(const char* fileName) {
    const char* name = fileName ? fileName : "";
    switch (KindForName(name)) {
    case DecoderKind::Wav:
        return MakeDecoder<CDecWav>(name);
    case DecoderKind::Ogg:
        return MakeDecoder<CDecOgg>(name);
    case DecoderKind::Mp3:
        return MakeDecoder<CDecMp3Mad>(name);
    default:
        // Formats whose decoder is not built yet select nothing.
        return nullptr;
    }
}

std::unique_ptr<CDecoder> OpenDecoderAgain(const std::string& fileName,
                                           const WAVEFORMATEX& format) {
    std::unique_ptr<CDecoder> decoder = CreateDecoderForFile(fileName.c_str());
    const ResultsMuted quiet;
    // A missing decoder, a failed Open, or a different channel count or rate each give null, and
    // the unique_ptr frees the decoder; the bit depth is not compared.
    if (!decoder || !decoder->Open() || decoder->format.nChannels != format.nChannels ||
        decoder->format.nSamplesPerSec != format.nSamplesPerSec)
        return nullptr;
    return decoder;
}
