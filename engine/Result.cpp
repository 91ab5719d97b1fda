#include "engine/Result.h"

#include <mutex>

namespace {

// Texts as the hosts see them, spelling included.
constexpr const char* kMessages[kResultCodeCount] = {
    "Operation completed successfully.",
    "Cannot access input file.",
    "Cannot access output file.",
    "Input file has invalid or unrecognizable header.",
    "Cannot change paramters while another conversion is in progress.",
    "Unable to determine decoder for input file.",
    "Unable to determine encoder for output file.",
    "Decoder not initialized properly (it was not assigned to encoder).",
    "Conversion of source format is not possible.",
    "Write error.",
    "Invalid or unrecognized encoding parameters.",
    "Input file was not properly set.",
    "Output file was not properly set.",
    "Unable to initialize ACM.",
    "Conversion is not possible.",
    "Unable to initialize WMA system.",
    "Unable to initialize AAC system.",
    "Unable to initialize MP3 system.",
    "Dynamic-link library wscma5.dll was not found.",
    "Dynamic-link library CnvMA5SMAF.dll was not found.",
    "Library wscma5.dll is corrupted.",
    "Undetermined error.",
    "Invalid playback format.",
    "Unable to initialize wave-out system:\n",
    "Invalid number of channels for input file.\nThe control supports mono and stereo files only.",
    "Invalid number of channels for output file.\nThe control supports mono and stereo files only.",
    "Unrecognized error.",
    "Unable to run Converter.exe.",
    "Unable to initialize MMF decoder.",
    "Unable to initialize AMR system.",
};

std::mutex& LastResultLock() {
    static std::mutex lock;
    return lock;
}

ResultCode& LastResultCode() {
    static ResultCode code = ResultCode::Success;
    return code;
}

thread_local bool muted = false;
thread_local ResultCode threadLastResult = ResultCode::Success;

} // namespace

ResultsMuted::ResultsMuted() : wasMuted(muted) { muted = true; }
ResultsMuted::~ResultsMuted() { muted = wasMuted; }

const char* ResultMessage(int code) {
    if (code < 0 || code >= kResultCodeCount)
        return "Unknown result code.";
    return kMessages[code];
}

void SetResult(ResultCode code) {
    if (muted)
        return;
    threadLastResult = code;
    std::lock_guard<std::mutex> guard(LastResultLock());
    LastResultCode() = code;
}

std::string GetLastResultText() {
    std::lock_guard<std::mutex> guard(LastResultLock());
    return ResultMessage(LastResultCode());
}

ResultCode GetLastResult() {
    std::lock_guard<std::mutex> guard(LastResultLock());
    return LastResultCode();
}

ResultCode GetThreadLastResult() { return threadLastResult; }
