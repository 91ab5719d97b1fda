#include "job/DecoderFactory.h"

#include <new>
#include <optional>
#include <string_view>

#include "decoders/FfmpegDecoder.h"
#include "engine/FileStream.h"
#include "job/ContentSniff.h"
#include "job/FormatTable.h"
#include "platform/FileAccess.h"

namespace {

// The row whose decoder the name's extension chooses; null for none.
const FormatRow* RowForName(std::string_view name, ReadingMode reading) {
    // The last dot wins, even when it lies in a directory name; in strict
    // mode only a four-character extension (dot included) selects a decoder.
    const size_t dot = name.rfind('.');
    if (name.size() < 2 || dot == std::string_view::npos)
        return nullptr;
    if (reading == ReadingMode::Strict && name.size() - dot != 4)
        return nullptr;
    for (const FormatRow& row : Formats())
        if (row.makeDecoder && HasExtension(row, name.substr(dot), reading))
            return &row;
    // Formats whose decoder is not built yet select nothing.
    return nullptr;
}

std::optional<FormatId> SniffFile(const std::string& fileName) {
    const int descriptor = platform::OpenRegularFileForReading(fileName);
    if (descriptor < 0)
        return std::nullopt;
    const platform::FileStream file(platform::StreamFromDescriptor(descriptor, "rb"));
    if (!file) {
        platform::CloseDescriptor(descriptor);
        return std::nullopt;
    }
    return SniffContent(file.get());
}

// Opens `decoder`; null when it refuses the file (`refusal` then says why)
// or the stop comes first.
std::unique_ptr<CDecoder> Opened(std::unique_ptr<CDecoder> decoder,
                                 const std::function<bool()>& stopAsked, Status& refusal) {
    if (!decoder || (stopAsked && stopAsked()))
        return nullptr;
    decoder->StopOpeningWhen(stopAsked);
    if (decoder->Open())
        return decoder;
    refusal = decoder->OpenStatus();
    return nullptr;
}

// Most row decoders give mono and stereo; in extended reading a wider file
// goes on to FFmpeg's decoders, which give every channel.
std::unique_ptr<CDecoder> MonoOrStereo(const FormatRow& row, std::unique_ptr<CDecoder> decoder,
                                       ReadingMode reading, Status& refusal) {
    if (decoder && reading == ReadingMode::Extended && decoder->Format().nChannels > 2 &&
        !row.readsEveryChannel) {
        refusal = ResultCode::InputChannels;
        return nullptr;
    }
    return decoder;
}

} // namespace

std::unique_ptr<CDecoder> CreateDecoderForFile(const char* fileName, ReadingMode reading) {
    const FormatRow* row = RowForName(fileName ? fileName : "", reading);
    return row ? row->makeDecoder(fileName, reading) : nullptr;
}

OpenedDecoder OpenDecoderForFile(const std::string& fileName, ReadingMode reading,
                                 const std::function<bool()>& stopAsked) {
    const FormatRow* named = RowForName(fileName, reading);
    // The name's refusal is the answer unless another decoder takes the file.
    Status refusal = ResultCode::NoDecoder;
    if (named) {
        if (auto decoder = MonoOrStereo(
                *named, Opened(named->makeDecoder(fileName.c_str(), reading), stopAsked, refusal),
                reading, refusal))
            return {std::move(decoder), {}};
    }
    if (reading == ReadingMode::Strict || refusal.code == ResultCode::CannotAccessInput)
        return {nullptr, refusal};
    Status ignored;
    if (const auto sniffed = SniffFile(fileName)) {
        const FormatRow& row = FormatFor(*sniffed);
        // A decoder that has refused the file once would refuse it again.
        if (row.makeDecoder && (!named || row.makeDecoder != named->makeDecoder))
            if (auto decoder = MonoOrStereo(
                    row, Opened(row.makeDecoder(fileName.c_str(), reading), stopAsked, ignored),
                    reading, ignored))
                return {std::move(decoder), {}};
    }
    if (auto decoder = Opened(MakeFfmpegDecoder(fileName.c_str()), stopAsked, ignored))
        return {std::move(decoder), {}};
    return {nullptr, refusal};
}

std::unique_ptr<CDecoder> OpenDecoderAgain(const std::string& fileName, const WAVEFORMATEX& format,
                                           ReadingMode reading) try {
    std::unique_ptr<CDecoder> decoder = OpenDecoderForFile(fileName, reading).decoder;
    if (!decoder || decoder->Format().nChannels != format.nChannels ||
        decoder->Format().nSamplesPerSec != format.nSamplesPerSec)
        return nullptr;
    return decoder;
} catch (const std::bad_alloc&) {
    return nullptr; // the playback goes on from what it kept
}
