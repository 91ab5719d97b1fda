#include "job/DecoderFactory.h"

#include <new>
#include <string_view>

#include "engine/Result.h"
#include "job/FormatTable.h"

std::unique_ptr<CDecoder> CreateDecoderForFile(const char* fileName) {
    const std::string_view name = fileName ? fileName : "";
    // The last dot wins, even when it lies in a directory name; only a
    // four-character extension (dot included) selects a decoder.
    const size_t dot = name.rfind('.');
    if (name.size() < 2 || dot == std::string_view::npos || name.size() - dot != 4)
        return nullptr;
    for (const FormatRow& row : Formats())
        if (row.makeDecoder && HasExtension(row, name.substr(dot)))
            return row.makeDecoder(fileName);
    // Formats whose decoder is not built yet select nothing.
    return nullptr;
}

std::unique_ptr<CDecoder> OpenDecoderAgain(const std::string& fileName,
                                           const WAVEFORMATEX& format) try {
    std::unique_ptr<CDecoder> decoder = CreateDecoderForFile(fileName.c_str());
    const ResultsMuted quiet;
    if (!decoder || !decoder->Open() || decoder->format.nChannels != format.nChannels ||
        decoder->format.nSamplesPerSec != format.nSamplesPerSec)
        return nullptr;
    return decoder;
} catch (const std::bad_alloc&) {
    return nullptr; // the playback goes on from what it kept
}
