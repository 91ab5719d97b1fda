/*
 * Maps each result code to its fixed text and keeps one process-wide last result. kRows is indexed
 * directly by the code's value. Two compile-time checks prove the table has one row per code and
 * that the rows are in code order, so ResultMessage needs no search. SetResult, GetLastResult and
 * GetLastResultText all take the same mutex. The text is copied into a std::string while that
 * mutex is held.
 */
#include "engine/Result.h"

#include <iterator>
#include <mutex>

namespace {

// The code is stored beside its text only so that RowsInCodeOrder can check the table's order at
// compile time.
struct ResultRow {
    ResultCode code;
    const char* text;
};

// Texts as the hosts see them, spelling included; a row per code, in the
// codes' order.
constexpr ResultRow kRows[] = {
    {ResultCode::Success, "Operation completed successfully."},
    {ResultCode::CannotAccessInput, "Cannot access input file."},
    {ResultCode::CannotAccessOutput, "Cannot access output file."},
    {ResultCode::InvalidHeader, "Input file has invalid or unrecognizable header."},
    {ResultCode::Busy, "Cannot change paramters while another conversion is in progress."},
    {ResultCode::NoDecoder, "Unable to determine decoder for input file."},
    {ResultCode::NoEncoder, "Unable to determine encoder for output file."},
    {ResultCode::DecoderNotAssigned,
     "Decoder not initialized properly (it was not assigned to encoder)."},
    {ResultCode::SourceFormatNotConvertible, "Conversion of source format is not possible."},
    {ResultCode::WriteError, "Write error."},
    {ResultCode::InvalidEncodingParameters, "Invalid or unrecognized encoding parameters."},
    {ResultCode::InputNotSet, "Input file was not properly set."},
    {ResultCode::OutputNotSet, "Output file was not properly set."},
    {ResultCode::AcmInitFailed, "Unable to initialize ACM."},
    {ResultCode::ConversionNotPossible, "Conversion is not possible."},
    {ResultCode::WmaInitFailed, "Unable to initialize WMA system."},
    {ResultCode::AacInitFailed, "Unable to initialize AAC system."},
    {ResultCode::Mp3InitFailed, "Unable to initialize MP3 system."},
    {ResultCode::WscmaMissing, "Dynamic-link library wscma5.dll was not found."},
    {ResultCode::SmafConverterMissing, "Dynamic-link library CnvMA5SMAF.dll was not found."},
    {ResultCode::WscmaCorrupted, "Library wscma5.dll is corrupted."},
    {ResultCode::Undetermined, "Undetermined error."},
    {ResultCode::InvalidPlaybackFormat, "Invalid playback format."},
    {ResultCode::WaveOutInitFailed, "Unable to initialize wave-out system:\n"},
    {ResultCode::InputChannels, "Invalid number of channels for input file.\nThe control supports "
                                "mono and stereo files only."},
    {ResultCode::OutputChannels, "Invalid number of channels for output file.\nThe control "
                                 "supports mono and stereo files only."},
    {ResultCode::Unrecognized, "Unrecognized error."},
    {ResultCode::ConverterExeFailed, "Unable to run Converter.exe."},
    {ResultCode::MmfDecoderInitFailed, "Unable to initialize MMF decoder."},
    {ResultCode::AmrInitFailed, "Unable to initialize AMR system."},
};
static_assert(std::size(kRows) == kResultCodeCount, "a text for every result code");

// This is evaluated at compile time, so swapping two rows or inserting one out of place stops the
// build instead of giving a host the wrong text.
constexpr bool RowsInCodeOrder() {
    for (int i = 0; i < kResultCodeCount; ++i)
        if (static_cast<int>(kRows[i].code) != i)
            return false;
    return true;
}
static_assert(RowsInCodeOrder(), "the table is indexed by code");

// As a function-local static, the mutex is built on its first use, before any caller can lock it,
// whichever translation unit calls first.
std::mutex& LastResultLock() {
    static std::mutex lock;
    return lock;
}

// Before any SetResult, readers see Success.
ResultCode& LastResultCode() {
    static ResultCode code = ResultCode::Success;
    return code;
}

} // namespace

// Negative values and values from kResultCodeCount up never index the table: 29 gives the AMR
// text, while 30 and -1 give the unknown-code text.
const char* ResultMessage(int code) {
    if (code < 0 || code >= kResultCodeCount)
        return "Unknown result code.";
    return kRows[code].text;
}

void SetResult(ResultCode code) {
    std::lock_guard<std::mutex> guard(LastResultLock());
    LastResultCode() = code;
}

// The lock covers the read of the current code, so the text matches a code that SetResult fully
// wrote.
std::string GetLastResultText() {
    std::lock_guard<std::mutex> guard(LastResultLock());
    return ResultMessage(LastResultCode());
}

ResultCode GetLastResult() {
    std::lock_guard<std::mutex> guard(LastResultLock());
    return LastResultCode();
}
