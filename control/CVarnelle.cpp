#include "control/CVarnelle.h"

#include <algorithm>
#include <exception>
#include <new>

#include "control/CCustomDialog.h"
#include "control/CWorkerLock.h"
#include "engine/Result.h"
#include "job/CConverter.h"
#include "job/FormatTable.h"
#include "job/JobMessages.h"
#include "job/JobPlan.h"
#include "job/OutputTags.h"
#include "platform/CThread.h"
#include "platform/DynamicLibrary.h"
#include "platform/Messaging.h"
#include "playback/CPlayer.h"

namespace {

// Automation booleans of this control are 1 and 0, not VARIANT_TRUE.
constexpr VARIANT_BOOL kYes = 1;
constexpr VARIANT_BOOL kNo = 0;

VARIANT_BOOL FromBool(bool value) { return value ? kYes : kNo; }

// Sink of an output format whose encoder is not built yet: its open refuses
// before it creates any file, so the method fails like any sink that cannot
// open, after the input has been checked.
class CEncUnavailable : public CEncoder {
  public:
    CEncUnavailable() : CEncoder(nullptr) {}
    static SinkRequest Request() {
        auto sink = std::make_unique<CEncUnavailable>();
        CEncUnavailable* refusing = sink.get();
        return {std::move(sink), [refusing](const SinkInput&) {
                    return refusing->Fail(ResultCode::ConversionNotPossible);
                }};
    }

  private:
    void Step() override {}
};

SinkRequest PlayerRequest(CPlayer*& player) {
    auto sink = std::make_unique<CPlayer>();
    CPlayer* opened = sink.get();
    player = opened;
    return {std::move(sink),
            [opened](const SinkInput& input) { return opened->Open(input.format); }};
}

ReadingMode ReadingFor(bool extended) {
    return extended ? ReadingMode::Extended : ReadingMode::Strict;
}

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
    SetInputFile(BstrToNarrow(value));
    return S_OK;
}

void CVarnelle::SetInputFile(std::string name) {
    inputFile = std::move(name);
    plannedInput.reset(); // lets go of the last input's file
}

HRESULT CVarnelle::get_OutputFile(BSTR* value) {
    *value = NarrowToBstr(outputFile);
    return S_OK;
}

HRESULT CVarnelle::put_OutputFile(BSTR value) {
    SetOutputFile(BstrToNarrow(value));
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
    // The input as a job would open it, whatever a job is doing with its own.
    *value = 0;
    try {
        const JobPlan& input = PlanFor(inputFile);
        // Strict: no decoder for the name leaves the last result alone.
        if (extendedReading || input.InputStatus().code != ResultCode::NoDecoder)
            SetResult(input.InputStatus().code);
        if (input.Decoder())
            *value = input.Decoder()->GetDuration();
    } catch (const std::bad_alloc&) {
    }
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
    return StartJob(PlayerRequest(player), JobKind::Playback, nullptr);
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
    return Convert(FormatId::Wav, {.nSamplesPerSec = static_cast<uint32_t>(nSamplesPerSec),
                                   .nChannels = static_cast<uint16_t>(nChannels),
                                   .wBitsPerSample = static_cast<uint16_t>(wBitsPerSample)});
}

VARIANT_BOOL CVarnelle::ConvertToOgg(LONG nSamplesPerSec, short nChannels, int nQuality) {
    return Convert(FormatId::Ogg, {.nSamplesPerSec = static_cast<uint32_t>(nSamplesPerSec),
                                   .nChannels = static_cast<uint16_t>(nChannels),
                                   .nQuality = nQuality});
}

VARIANT_BOOL CVarnelle::ConvertToMp3(LONG nSamplesPerSec, short nChannels, LONG nBitrate,
                                     VARIANT_BOOL bVBR) {
    return Convert(FormatId::Mp3, {.nSamplesPerSec = static_cast<uint32_t>(nSamplesPerSec),
                                   .nChannels = static_cast<uint16_t>(nChannels),
                                   .nBitrate = static_cast<uint32_t>(nBitrate),
                                   .bVBR = bVBR != 0});
}

VARIANT_BOOL CVarnelle::ConvertToWma(LONG nSamplesPerSec, short nChannels, LONG nBitrate,
                                     VARIANT_BOOL bVBR) {
    return Convert(FormatId::Wma, {.nSamplesPerSec = static_cast<uint32_t>(nSamplesPerSec),
                                   .nChannels = static_cast<uint16_t>(nChannels),
                                   .nBitrate = static_cast<uint32_t>(nBitrate),
                                   .bVBR = bVBR != 0});
}

VARIANT_BOOL CVarnelle::ConvertToAac(LONG nSamplesPerSec, short nChannels, LONG nQuality) {
    return Convert(FormatId::Aac, {.nSamplesPerSec = static_cast<uint32_t>(nSamplesPerSec),
                                   .nChannels = static_cast<uint16_t>(nChannels),
                                   .nQuality = nQuality});
}

VARIANT_BOOL CVarnelle::ConvertToMmf(LONG nSamplesPerSec, short nChannels, VARIANT_BOOL bADPCM) {
    return Convert(FormatId::Mmf, {.nSamplesPerSec = static_cast<uint32_t>(nSamplesPerSec),
                                   .nChannels = static_cast<uint16_t>(nChannels),
                                   .bADPCM = bADPCM != 0});
}

VARIANT_BOOL CVarnelle::ConvertToAmr(short nMode, VARIANT_BOOL bDTX) {
    return Convert(FormatId::Amr, {.nMode = nMode, .bDTX = bDTX != 0});
}

VARIANT_BOOL CVarnelle::ConvertToMp4(LONG nSamplesPerSec, short nChannels, LONG nQuality) {
    return Convert(FormatId::Mp4, {.nSamplesPerSec = static_cast<uint32_t>(nSamplesPerSec),
                                   .nChannels = static_cast<uint16_t>(nChannels),
                                   .nQuality = nQuality});
}

VARIANT_BOOL CVarnelle::CanDecodeWma() { return FromBool(CanRead(FormatFor(FormatId::Wma))); }
VARIANT_BOOL CVarnelle::CanEncodeWma() { return FromBool(CanWrite(FormatFor(FormatId::Wma))); }
VARIANT_BOOL CVarnelle::CanEncodeMmf() { return FromBool(CanWrite(FormatFor(FormatId::Mmf))); }

bool CVarnelle::GetInputFormat(WAVEFORMATEX* format, std::string* decoderName,
                               uint32_t* channelMask) try {
    const JobPlan& input = PlanFor(inputFile);
    Publish(input.InputStatus());
    if (!input.Decoder())
        return false;
    *format = input.Decoder()->Format();
    if (decoderName)
        *decoderName = input.Decoder()->Describe();
    if (channelMask)
        *channelMask = input.Decoder()->ChannelMask();
    return true;
} catch (const std::bad_alloc&) {
    Publish(ResultCode::Unrecognized);
    return false;
}

FileFacts CVarnelle::DescribeInput(int64_t durationMs, int64_t* averageBitRate) {
    // Through the input a question before has opened, when it is still open.
    const bool open = plannedInput && plannedInput->Reads(inputFile, ReadingFor(extendedReading));
    FileFacts facts = DescribeFile(inputFile, open ? plannedInput->Decoder()->Descriptor() : -1);
    if (!extendedReading)
        facts.tags = {};
    *averageBitRate = AverageBitRate(facts, inputFile, durationMs);
    return facts;
}

ResultCode CVarnelle::LastResult() { return GetLastResult(); }
std::string CVarnelle::LastResultText() { return GetLastResultText(); }
std::string CVarnelle::ResultText(ResultCode code) { return ResultMessage(code); }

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

void CVarnelle::OnJobFinished(ResultCode failure, bool ran) {
    // A graph that never ran converted (or played) nothing.
    if (!ran && failure == ResultCode::Success)
        failure = ResultCode::ConversionNotPossible;
    Status why = runFailure.code == failure ? std::move(runFailure) : Status(failure);
    runFailure = {};
    // Before the end event, so that its handler can read why.
    if (failure != ResultCode::Success)
        Publish(std::move(why));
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
    if (playLoop && !playFileName.empty() && ran) {
        // A failed restart ends the loop; the last result says why.
        const std::string file = playFileName;
        StartJob(PlayerRequest(player), JobKind::Playback, &file);
    }
}

bool CVarnelle::IsBusy() const { return workerThreadId != 0 || starting; }

VARIANT_BOOL CVarnelle::StartWhileBusy() {
    SetResult(ResultCode::Success);
    return kYes;
}

VARIANT_BOOL CVarnelle::Convert(FormatId id, const EncoderSettings& settings) {
    if (IsBusy())
        return StartWhileBusy();
    player = nullptr;
    const FormatRow& row = FormatFor(id);
    EncoderSettings chosen = settings;
    chosen.bExtended = extendedReading;
    // Float outputs are the extended mode's too: strict ones stay integer.
    chosen.bFloat = chosen.bFloat && extendedReading;
    // Formats beyond the automation interface's are the extended mode's.
    const bool offered = row.makeEncoder && (extendedReading || !row.extendedOnly);
    SinkRequest request = offered ? row.makeEncoder(outputFile.c_str(), chosen)
                                  : CEncUnavailable::Request();
    // Tags are the extended mode's: the control's hosts get the files they
    // always had.
    tagNote.clear();
    TagRead readTags;
    if (extendedReading && offered)
        readTags = [this, id](int descriptor) {
            return ChooseOutputTags(inputFile, descriptor, id,
                                    tagChoices ? *tagChoices : TagChoices{}, tagNote);
        };
    return StartJob(std::move(request), JobKind::Conversion, nullptr, readTags);
}

void CVarnelle::SetTagChoices(const TagChoices& choices) {
    tagChoices = std::make_unique<TagChoices>(choices);
}

VARIANT_BOOL CVarnelle::StartJob(SinkRequest request, JobKind kind, const std::string* overrideName,
                                 const TagRead& readTags) {
    // Out of memory while making or opening the codecs is its own failure,
    // not a missing decoder or an unreadable input.
    Status outcome;
    try {
        outcome = StartCodecs(std::move(request), kind, overrideName, readTags);
    } catch (const std::bad_alloc&) {
        player = nullptr;
        outcome = ResultCode::Unrecognized;
    }
    const bool started = outcome.Ok();
    Publish(std::move(outcome));
    return FromBool(started);
}

void CVarnelle::Publish(Status outcome) {
    SetResult(outcome.code);
    jobStatus = std::move(outcome);
}

JobPlan& CVarnelle::PlanFor(const std::string& name) {
    const ReadingMode reading = ReadingFor(extendedReading);
    if (!plannedInput || !plannedInput->Reads(name, reading))
        plannedInput = std::make_unique<JobPlan>(name, reading, stopOpeningAsked);
    return *plannedInput;
}

Status CVarnelle::StartCodecs(SinkRequest request, JobKind kind, const std::string* overrideName,
                              const TagRead& readTags) {
    const bool playback = kind == JobKind::Playback;
    // The start takes the opened input: a refused one opens afresh next time.
    PlanFor(overrideName ? *overrideName : inputFile);
    std::unique_ptr<JobPlan> plan = std::move(plannedInput);
    // Nothing of a refused start survives: sink first, then the decoder.
    auto refuse = [&](Status why) {
        request.sink.reset();
        plan.reset();
        player = nullptr;
        return why;
    };
    if (!plan->Decoder())
        return refuse(plan->InputStatus());
    // Only an input a decoder takes: the tag reader scans a file of junk to
    // its end.
    std::unique_ptr<OutputTags> tags = readTags ? readTags(plan->Decoder()->Descriptor()) : nullptr;
    if (tags && request.sink)
        request.sink->SetHeaderTags(std::move(tags->header));
    if (Status decided = plan->DecideChain(request, playback, selectionBegin, selectionEnd);
        !decided.Ok())
        return refuse(std::move(decided));
    std::unique_ptr<CDecoder> decoder = plan->TakeDecoder();
    std::unique_ptr<CEncoder> sink = std::move(request.sink);
    plan.reset();

    stoppedByCaller = false;
    starting = true;
    // The begin event's handler reads the opens' success, as it always has.
    SetResult(ResultCode::Success);
    if (playback)
        Fire_OnPlayBegin();
    else
        Fire_OnConvertBegin();

    auto job = std::make_unique<JobStartInfo>();
    job->messageWindow = messageWindow->Handle();
    job->kind = kind;
    job->decoder = std::move(decoder);
    job->sink = std::move(sink);
    job->volumePercent = volumePercent;
    job->selectionBegin = selectionBegin;
    job->selectionEnd = selectionEnd;
    job->startPosition = playback ? playStartPosition : 0;
    job->reading = ReadingFor(extendedReading);
    const auto started = job->started;

    platform::PinModule();
    try {
        platform::CThread worker([job = std::move(job), lock = CWorkerLock()]() mutable {
            ConverterThread(std::move(job));
        });
        workerThreadId = worker.Id();
        worker.Detach();
    } catch (const std::exception&) {
        // No thread: the job's record, decoder and sink went with the body.
        starting = false;
        player = nullptr;
        return ResultCode::Unrecognized;
    }
    started->Wait();
    starting = false;
    // A stop from inside the begin event found no worker to tell.
    if (stoppedByCaller)
        PostToWorker(TM_STOP, 0);
    return {};
}

void CVarnelle::PostToWorker(uint32_t message, LONG value) {
    if (workerThreadId != 0)
        platform::PostThreadMessage(workerThreadId, message, 0, value);
}
