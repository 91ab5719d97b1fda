#include "control/CVarnelle.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>

#include "control/CCustomDialog.h"
#include "control/CWorkerLock.h"
#include "encoders/CEncMp3.h"
#include "encoders/CEncOgg.h"
#include "encoders/CEncWav.h"
#include "engine/CConverter.h"
#include "engine/DecoderFactory.h"
#include "engine/JobMessages.h"
#include "engine/Result.h"
#include "platform/CThread.h"
#include "platform/Messaging.h"
#include "playback/CPlayer.h"

namespace {

// Automation booleans of this control are 1 and 0, not VARIANT_TRUE.
constexpr VARIANT_BOOL kYes = 1;
constexpr VARIANT_BOOL kNo = 0;

constexpr LONG kMinVolume = 10;
constexpr LONG kMaxVolume = 500;

VARIANT_BOOL FromBool(bool value) { return value ? kYes : kNo; }

bool SupportedChannelCount(uint16_t channels) { return channels == 1 || channels == 2; }

// Whether two names lead to one existing file, whatever the spelling, links
// or hard links on the way.
bool SameExistingFile(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    if (first.empty() || second.empty() || ::stat(first.c_str(), &a) != 0 ||
        ::stat(second.c_str(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Sink of an output format whose encoder is not built yet: its Open refuses
// before it creates any file, so the method fails like any sink that cannot
// open, after the input has been checked.
class CEncUnavailable : public CEncoder {
  public:
    CEncUnavailable() : CEncoder(nullptr) {}
    bool Open(const void* /*params*/) override { return Fail(14); }
};

} // namespace

CVarnelle::CVarnelle() : messageWindow(std::make_unique<CCustomDialog>(this)) {}

// A running job is left to end on its own: its sends to the destroyed
// window return 0, and it owns everything else it uses.
CVarnelle::~CVarnelle() = default;

HRESULT CVarnelle::get_InputFile(BSTR* value) {
    *value = NarrowToBstr(inputFile);
    return S_OK;
}

HRESULT CVarnelle::put_InputFile(BSTR value) {
    inputFile = BstrToNarrow(value);
    return S_OK;
}

HRESULT CVarnelle::get_OutputFile(BSTR* value) {
    *value = NarrowToBstr(outputFile);
    return S_OK;
}

HRESULT CVarnelle::put_OutputFile(BSTR value) {
    outputFile = BstrToNarrow(value);
    return S_OK;
}

HRESULT CVarnelle::get_LastErrorDesc(BSTR* value) {
    *value = NarrowToBstr(GetLastResultText());
    return S_OK;
}

HRESULT CVarnelle::get_VolumePercent(LONG* value) {
    *value = volumePercent;
    return S_OK;
}

HRESULT CVarnelle::put_VolumePercent(LONG value) {
    volumePercent = std::clamp(value, kMinVolume, kMaxVolume);
    PostToWorker(TM_SET_VOLUME, volumePercent);
    return S_OK;
}

HRESULT CVarnelle::get_SelectionBegin(LONG* value) {
    *value = selectionBegin;
    return S_OK;
}

HRESULT CVarnelle::put_SelectionBegin(LONG value) {
    selectionBegin = value;
    PostToWorker(TM_SET_SELECTION_BEGIN, value);
    return S_OK;
}

HRESULT CVarnelle::get_SelectionEnd(LONG* value) {
    *value = selectionEnd;
    return S_OK;
}

HRESULT CVarnelle::put_SelectionEnd(LONG value) {
    selectionEnd = value;
    PostToWorker(TM_SET_SELECTION_END, value);
    return S_OK;
}

HRESULT CVarnelle::get_Duration(LONG* value) {
    // A fresh decoder, whatever a job is doing with its own.
    auto decoder = CreateDecoderForFile(inputFile.c_str());
    *value = decoder ? decoder->GetDuration() : 0;
    return S_OK;
}

HRESULT CVarnelle::get_PlayLoop(VARIANT_BOOL* value) {
    *value = FromBool(playLoop);
    return S_OK;
}

HRESULT CVarnelle::put_PlayLoop(VARIANT_BOOL value) {
    playLoop = value != 0;
    return S_OK;
}

VARIANT_BOOL CVarnelle::PlayStart() {
    if (IsBusy())
        return StartWhileBusy();
    playFileName = inputFile;
    auto sink = std::make_unique<CPlayer>();
    player = sink.get();
    return StartJob(std::move(sink), nullptr, nullptr);
}

void CVarnelle::CancelConversion() { PlayStop(); }

void CVarnelle::PlayStop() {
    stoppedByCaller = true;
    if (player)
        player->Stop();   // silence now, not at the worker's next pass
    playFileName.clear(); // no loop restart
    PostToWorker(TM_STOP, 0);
}

VARIANT_BOOL CVarnelle::ConvertToWav(LONG nSamplesPerSec, short nChannels, short wBitsPerSample) {
    const WavParams params{static_cast<uint32_t>(nSamplesPerSec), static_cast<uint16_t>(nChannels),
                           static_cast<uint16_t>(wBitsPerSample)};
    return StartConversion(std::make_unique<CEncWav>(outputFile.c_str()), &params);
}

VARIANT_BOOL CVarnelle::ConvertToOgg(LONG nSamplesPerSec, short nChannels, int nQuality) {
    const OggParams params{static_cast<uint32_t>(nSamplesPerSec), static_cast<uint16_t>(nChannels),
                           nQuality};
    return StartConversion(std::make_unique<CEncOgg>(outputFile.c_str()), &params);
}

VARIANT_BOOL CVarnelle::ConvertToMp3(LONG nSamplesPerSec, short nChannels, LONG nBitrate,
                                     VARIANT_BOOL bVBR) {
    const Mp3Params params{static_cast<uint32_t>(nSamplesPerSec), static_cast<uint16_t>(nChannels),
                           static_cast<uint32_t>(nBitrate), static_cast<uint8_t>(bVBR != 0)};
    return StartConversion(std::make_unique<CEncMp3>(outputFile.c_str()), &params);
}

// The WMA, AAC, MP4, MMF and AMR encoders are not built yet: these methods
// check the input like every start and then fail with code 14.
VARIANT_BOOL CVarnelle::ConvertToWma(LONG, short, LONG, VARIANT_BOOL) {
    return StartConversion(std::make_unique<CEncUnavailable>(), nullptr);
}

VARIANT_BOOL CVarnelle::ConvertToAac(LONG, short, LONG) {
    return StartConversion(std::make_unique<CEncUnavailable>(), nullptr);
}

VARIANT_BOOL CVarnelle::ConvertToMmf(LONG, short, VARIANT_BOOL) {
    return StartConversion(std::make_unique<CEncUnavailable>(), nullptr);
}

VARIANT_BOOL CVarnelle::ConvertToAmr(short, VARIANT_BOOL) {
    return StartConversion(std::make_unique<CEncUnavailable>(), nullptr);
}

VARIANT_BOOL CVarnelle::ConvertToMp4(LONG, short, LONG) {
    return StartConversion(std::make_unique<CEncUnavailable>(), nullptr);
}

// Neither the Windows Media runtime nor the SMAF conversion libraries exist
// on this platform.
VARIANT_BOOL CVarnelle::CanDecodeWma() { return kNo; }
VARIANT_BOOL CVarnelle::CanEncodeWma() { return kNo; }
VARIANT_BOOL CVarnelle::CanEncodeMmf() { return kNo; }

LONG CVarnelle::GetPlayPosition() {
    if (!player)
        return 0;
    // The device counts from the start of the pass or the last seek.
    return player->GetElapsedTime() + std::max(playStartPosition, selectionBegin);
}

void CVarnelle::SetPlayPosition(LONG nTimeMSec) {
    if (nTimeMSec < selectionBegin)
        return;
    playStartPosition = nTimeMSec;
    PostToWorker(TM_SET_PLAY_POSITION, nTimeMSec);
}

void CVarnelle::OnJobFinished(bool writeFailed) {
    // Before the end event, so that its handler can read why.
    if (writeFailed)
        SetResult(9);
    if (workerThreadId != 0) {
        if (!stoppedByCaller) {
            if (player)
                Fire_OnPlayEnd();
            else
                Fire_OnConvertEnd();
        }
        workerThreadId = 0;
    }
    if (!player)
        return;
    player = nullptr; // the worker deletes it once this returns
    if (playLoop && !playFileName.empty()) {
        // A failed restart ends the loop; the last result says why.
        const std::string file = playFileName;
        auto sink = std::make_unique<CPlayer>();
        player = sink.get();
        StartJob(std::move(sink), nullptr, &file);
    }
}

bool CVarnelle::IsBusy() const { return workerThreadId != 0 || starting; }

VARIANT_BOOL CVarnelle::StartWhileBusy() {
    SetResult(0);
    return kYes;
}

VARIANT_BOOL CVarnelle::StartConversion(std::unique_ptr<CEncoder> encoder, const void* params) {
    if (IsBusy())
        return StartWhileBusy();
    player = nullptr;
    return StartJob(std::move(encoder), params, nullptr);
}

VARIANT_BOOL CVarnelle::StartJob(std::unique_ptr<CEncoder> sink, const void* params,
                                 const std::string* overrideName) {
    const bool playback = player != nullptr;
    // Nothing of a refused start survives: sink first, then the decoder.
    std::unique_ptr<CDecoder> decoder;
    auto abandon = [&] {
        sink.reset();
        decoder.reset();
        player = nullptr;
        return kNo;
    };
    auto refuse = [&](int code) {
        SetResult(code);
        return abandon();
    };

    const std::string& name = overrideName ? *overrideName : inputFile;
    decoder = CreateDecoderForFile(name.c_str());
    if (!decoder)
        return refuse(5);
    if (!decoder->Open())
        return abandon(); // the decoder has said why
    // Checked before the sink opens: opening an encoder creates (and so
    // truncates) the output file, which a refused input must leave alone.
    if (!SupportedChannelCount(decoder->format.nChannels))
        return refuse(24);
    // Opening the encoder truncates its output: onto the input, that would
    // destroy the very file being converted.
    if (SameExistingFile(name, sink->fileName))
        return refuse(12);
    const WAVEFORMATEX fileFormat = decoder->format;
    if (!sink->Open(playback ? &fileFormat : params))
        return abandon();
    if (!SupportedChannelCount(sink->format.nChannels))
        return refuse(25);

    stoppedByCaller = false;
    starting = true;
    if (playback)
        Fire_OnPlayBegin();
    else
        Fire_OnConvertBegin();

    auto job = std::make_unique<JobStartInfo>();
    job->messageWindow = messageWindow->Handle();
    job->decoder = std::move(decoder);
    job->sink = std::move(sink);
    job->volumePercent = volumePercent;
    job->selectionBegin = selectionBegin;
    job->selectionEnd = selectionEnd;
    job->startPosition = playback ? playStartPosition : 0;
    const auto started = job->started;

    PinModule();
    try {
        platform::CThread worker([job = std::move(job), lock = CWorkerLock()]() mutable {
            ConverterThread(std::move(job));
        });
        workerThreadId = worker.Id();
        worker.Detach();
    } catch (const std::exception&) {
        // No thread: the job's record, decoder and sink went with the body.
        starting = false;
        return refuse(26);
    }
    started->Wait();
    starting = false;
    // A stop from inside the begin event found no worker to tell.
    if (stoppedByCaller)
        PostToWorker(TM_STOP, 0);
    SetResult(0);
    return kYes;
}

void CVarnelle::PostToWorker(uint32_t message, LONG value) {
    if (workerThreadId != 0)
        platform::PostThreadMessage(workerThreadId, message, 0, value);
}
