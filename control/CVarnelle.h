#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "control/CProxy_IVarnelleEvents.h"
#include "control/ComTypes.h"
#include "engine/ResultCode.h"
#include "job/EncoderSettings.h"
#include "platform/PlatformTypes.h"
#include "platform/WaveFormat.h"

class CCustomDialog;
class CEncoder;
class CPlayer;
struct SinkRequest;
struct OutputTags;
struct TagChoices;
enum class JobKind;

// Dispatch ids of IVarnelle, shared with hosts and the type library.
enum VarnelleMemberId : DISPID {
    DISPID_InputFile = 1,
    DISPID_OutputFile = 2,
    DISPID_LastErrorDesc = 3,
    DISPID_VolumePercent = 7,
    DISPID_SelectionBegin = 8,
    DISPID_SelectionEnd = 9,
    DISPID_Duration = 10,
    DISPID_PlayStart = 12,
    DISPID_CancelConversion = 13,
    DISPID_PlayStop = 14,
    DISPID_ConvertToWav = 16,
    DISPID_ConvertToOgg = 17,
    DISPID_ConvertToMp3 = 18,
    DISPID_ConvertToWma = 19,
    DISPID_ConvertToAac = 20,
    DISPID_ConvertToMmf = 21,
    DISPID_ConvertToAmr = 22,
    DISPID_PlayLoop = 31,
    DISPID_CanDecodeWma = 33,
    DISPID_CanEncodeWma = 34,
    DISPID_CanEncodeMmf = 35,
    DISPID_ConvertToMp4 = 36,
    DISPID_GetPlayPosition = 37,
    DISPID_SetPlayPosition = 38,
};

// The control object: conversion and playback settings as properties,
// methods that start one job at a time on a worker thread, and the events of
// those jobs raised on the thread that created the object.
//
// Everything here runs on the creating thread, which must pump the platform
// message loop (platform/Messaging.h) while a job runs: the job's events and
// its end arrive as messages to the object's own message window.
//
// Methods return VARIANT_BOOL 1 or 0 (never VARIANT_TRUE); a failure's
// reason is the module-wide last result (LastErrorDesc). Property accessors
// always return S_OK.
//
// Destroying the object while a job runs leaves the job running to its end
// on its own; it raises nothing more.
class CVarnelle : public CProxy_IVarnelleEvents {
  public:
    CVarnelle();
    ~CVarnelle();
    CVarnelle(const CVarnelle&) = delete;
    CVarnelle& operator=(const CVarnelle&) = delete;

    HRESULT get_InputFile(BSTR* value);
    HRESULT put_InputFile(BSTR value);
    HRESULT get_OutputFile(BSTR* value);
    HRESULT put_OutputFile(BSTR value);
    HRESULT get_LastErrorDesc(BSTR* value);
    HRESULT get_VolumePercent(LONG* value);
    HRESULT put_VolumePercent(LONG value); // clamped into 10..500
    HRESULT get_SelectionBegin(LONG* value);
    HRESULT put_SelectionBegin(LONG value); // ms, stored as given
    HRESULT get_SelectionEnd(LONG* value);
    HRESULT put_SelectionEnd(LONG value); // ms, stored as given
    HRESULT get_Duration(LONG* value);    // ms of InputFile; 0 when no decoder fits
    HRESULT get_PlayLoop(VARIANT_BOOL* value);
    HRESULT put_PlayLoop(VARIANT_BOOL value);

    VARIANT_BOOL PlayStart();
    void CancelConversion();
    void PlayStop();

    VARIANT_BOOL ConvertToWav(LONG nSamplesPerSec, short nChannels, short wBitsPerSample);
    VARIANT_BOOL ConvertToOgg(LONG nSamplesPerSec, short nChannels, int nQuality);
    VARIANT_BOOL ConvertToMp3(LONG nSamplesPerSec, short nChannels, LONG nBitrate,
                              VARIANT_BOOL bVBR);
    VARIANT_BOOL ConvertToWma(LONG nSamplesPerSec, short nChannels, LONG nBitrate,
                              VARIANT_BOOL bVBR);
    VARIANT_BOOL ConvertToAac(LONG nSamplesPerSec, short nChannels, LONG nQuality);
    VARIANT_BOOL ConvertToMmf(LONG nSamplesPerSec, short nChannels, VARIANT_BOOL bADPCM);
    VARIANT_BOOL ConvertToAmr(short nMode, VARIANT_BOOL bDTX);
    VARIANT_BOOL ConvertToMp4(LONG nSamplesPerSec, short nChannels, LONG nQuality);

    // Starts a conversion of InputFile to OutputFile in any format of the
    // format table: what each ConvertTo method does with its own row.
    VARIANT_BOOL Convert(FormatId id, const EncoderSettings& settings);

    // The PCM format InputFile decodes to, read by a fresh decoder; false
    // (with the last result saying why) when it cannot be read. `decoder`,
    // when given, gets what decodes it ("MP3 (libmad)").
    bool GetInputFormat(WAVEFORMATEX* format, std::string* decoder = nullptr);
    // The module-wide last result, as LastErrorDesc reports it.
    static ResultCode LastResult();
    static std::string LastResultText();
    static std::string ResultText(ResultCode code);
    // The last result set on the calling thread: why GetInputFormat failed
    // here, whatever controls on other threads report meanwhile.
    static ResultCode ThreadLastResult();
    // This object's own last job result: what its last start set, or its
    // last run's failure. The module-wide one is shared by every object, so
    // a host that drives several at once reads each one's here.
    ResultCode LastJobResult() const { return jobResult; }

    VARIANT_BOOL CanDecodeWma();
    VARIANT_BOOL CanEncodeWma();
    VARIANT_BOOL CanEncodeMmf();

    // Position of the running playback in ms; 0 when nothing plays.
    LONG GetPlayPosition();
    // Ignored below SelectionBegin; otherwise where the next (and, when a
    // playback runs, the current) pass plays from.
    void SetPlayPosition(LONG nTimeMSec);

    // The message window's side: a job's worker has finished. failure: why
    // the run failed (a short write, say), Success when it did not; ran:
    // false when the graph could not even start.
    void OnJobFinished(ResultCode failure, bool ran);

    // Extended reading (off unless set): the input variants, other names,
    // content sniffing and FFmpeg's codecs that the command reads by
    // default. Not part of IVarnelle: hosts of the automation interface
    // keep its refusals.
    void SetExtendedReading(bool on) { extendedReading = on; }
    bool ExtendedReading() const { return extendedReading; }

    // What a conversion in extended mode does with the input's tags (the
    // default: carries them, cover included). Strict conversions write none,
    // as the control's hosts have always had. Not part of IVarnelle.
    void SetTagChoices(const TagChoices& choices);
    // Set by the last Convert: why the input's tags were left out (they
    // could not be read; the sound was converted all the same); empty when
    // nothing was left out.
    const std::string& TagNote() const { return tagNote; }

    // A job runs or is starting: from a successful start until its done
    // message has been handled (a loop's next pass keeps it busy).
    bool IsBusy() const;

  private:
    VARIANT_BOOL StartWhileBusy();
    // The common start of every job. overrideName: the file to play instead
    // of InputFile (a loop's next pass).
    // tags: what a conversion writes into its output at the end; null: none.
    VARIANT_BOOL StartJob(SinkRequest request, JobKind kind, const std::string* overrideName,
                          std::unique_ptr<OutputTags> tags = nullptr);
    VARIANT_BOOL StartCodecs(SinkRequest request, JobKind kind, const std::string* overrideName,
                             std::unique_ptr<OutputTags>& tags);
    void PostToWorker(uint32_t message, LONG value);

    std::string inputFile;
    std::string outputFile;
    LONG volumePercent = 100;
    LONG selectionBegin = 0;
    LONG selectionEnd = 0;
    LONG playStartPosition = 0;
    // The running playback's sink, owned by its worker: valid until
    // OnJobFinished, which the worker waits for before it deletes the graph.
    CPlayer* player = nullptr;
    platform::ThreadId workerThreadId = 0; // non-zero: busy
    bool playLoop = false;
    std::string playFileName;
    bool stoppedByCaller = false;
    bool extendedReading = false;
    std::unique_ptr<TagChoices> tagChoices; // null: the default choices
    std::string tagNote;
    // From the begin event to the end of StartJob: a start from inside the
    // begin event must not slip in before the worker exists.
    bool starting = false;
    ResultCode jobResult = ResultCode::Success;
    // Declared last: destroyed first, so no job message reaches a half
    // destroyed object.
    std::unique_ptr<CCustomDialog> messageWindow;
};
