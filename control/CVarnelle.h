#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "control/CProxy_IVarnelleEvents.h"
#include "control/VarnelleMemberList.h"
#include "engine/ResultCode.h"
#include "engine/Status.h"
#include "job/EncoderSettings.h"
#include "platform/ComTypes.h"
#include "platform/PlatformTypes.h"
#include "platform/WaveFormat.h"
#include "tags/TagReader.h"

class CCustomDialog;
class CEncoder;
class CPlayer;
class JobPlan;
struct SinkRequest;
struct OutputTags;
struct TagChoices;
enum class JobKind;

// Dispatch ids of IVarnelle, shared with hosts and the type library.
enum VarnelleMemberId : DISPID {
#define DRELVOX_MEMBER_ID(id, Name, ...) DISPID_##Name = id,
    DRELVOX_VARNELLE_MEMBERS(DRELVOX_MEMBER_ID, DRELVOX_MEMBER_ID, DRELVOX_MEMBER_ID)
#undef DRELVOX_MEMBER_ID
};

// The control object: conversion and playback settings as properties,
// methods that start one job at a time on a worker thread, and the events of
// those jobs raised on the thread that created the object.
//
// Everything here runs on the creating thread, which must pump the platform
// message loop (platform/Messaging.h) while a job runs: the job's events and
// its end arrive as messages to the object's own message window.
//
// A failing method's reason is the module-wide last result (LastErrorDesc).
//
// Destroying the object while a job runs leaves the job running to its end
// on its own; it raises nothing more.
class CVarnelle : public CProxy_IVarnelleEvents {
  public:
    CVarnelle();
    ~CVarnelle();
    CVarnelle(const CVarnelle&) = delete;
    CVarnelle& operator=(const CVarnelle&) = delete;

    // The volume range, in percent; put_VolumePercent clamps into it.
    static constexpr LONG kMinVolume = 10;
    static constexpr LONG kMaxVolume = 500;

    // The automation members (VarnelleMemberList.h says what each does).
#define DRELVOX_PROPERTY(id, Name, type, vartype)                                                  \
    HRESULT get_##Name(type* value);                                                               \
    HRESULT put_##Name(type value);
#define DRELVOX_READONLY(id, Name, type, vartype) HRESULT get_##Name(type* value);
#define DRELVOX_METHOD(id, Name, result, vartype, ...)                                             \
    result Name(DRELVOX_EACH_PARAMETER(DRELVOX_PARAMETER_DECLARATION, __VA_ARGS__));
    DRELVOX_VARNELLE_MEMBERS(DRELVOX_PROPERTY, DRELVOX_READONLY, DRELVOX_METHOD)
#undef DRELVOX_PROPERTY
#undef DRELVOX_READONLY
#undef DRELVOX_METHOD

    // Starts a conversion of InputFile to OutputFile in any format of the
    // format table: what each ConvertTo method does with its own row.
    VARIANT_BOOL Convert(FormatId id, const EncoderSettings& settings);

    // The PCM format InputFile decodes to, read by a fresh decoder; false
    // when it cannot be read (LastJobStatus() and the last result then say
    // why). `decoder`, when given, gets what decodes it ("MP3 (libmad)"),
    // `channelMask` the speakers of its channels.
    bool GetInputFormat(WAVEFORMATEX* format, std::string* decoder = nullptr,
                        uint32_t* channelMask = nullptr);
    // What InputFile is by its content, with its tags (none in strict
    // reading, which carries none), and its average bit rate in bit/s (0
    // when not known) over `durationMs`.
    FileFacts DescribeInput(int64_t durationMs, int64_t* averageBitRate);
    // The module-wide last result, as LastErrorDesc reports it.
    static ResultCode LastResult();
    static std::string LastResultText();
    static std::string ResultText(ResultCode code);
    // This object's own last outcome: what its last start (or
    // GetInputFormat) found, with what failed and the system's reason, or
    // its last run's failure. The module-wide result is shared by every
    // object and holds only the code, so a host that drives several at once,
    // or tells its user why, reads each one's here.
    const Status& LastJobStatus() const { return jobStatus; }
    ResultCode LastJobResult() const { return jobStatus.code; }

    // The message window's side: a job's worker has finished. failure: why
    // the run failed (a short write, say), Success when it did not; ran:
    // false when the graph could not even start.
    void OnJobFinished(ResultCode failure, bool ran);
    // Just before: what failed in the run, when the worker knows more than
    // the code (the file and the system's reason).
    void NoteRunFailure(Status failure) { runFailure = std::move(failure); }

    // InputFile and OutputFile for C++ hosts: the names as the file system
    // takes them (UTF-8 on this system), with no trip through BSTR. Only
    // the automation properties convert, once.
    void SetInputFile(std::string name);
    void SetOutputFile(std::string name) { outputFile = std::move(name); }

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
    // Set by the last Convert: what of the input's tags was left out, and
    // why (they could not be read, or the output format has no room for
    // them; the sound was converted all the same); empty when nothing was.
    const std::string& TagNote() const { return tagNote; }

    // A stop the host may ask for while this object opens the input on the
    // host's thread (which a hostile file can make long), where PlayStop
    // cannot be called: true ends the open as a refusal. Asked on the
    // host's thread; a signal handler's flag is what it is for.
    void StopOpeningWhen(std::function<bool()> asked) { stopOpeningAsked = std::move(asked); }

    // A job runs or is starting: from a successful start until its done
    // message has been handled (a loop's next pass keeps it busy).
    bool IsBusy() const;

  private:
    VARIANT_BOOL StartWhileBusy();
    // The common start of every job. overrideName: the file to play instead
    // of InputFile (a loop's next pass).
    // readTags: once the input has opened, what a conversion writes into its
    // output at the end, read through the input's descriptor; unset or
    // null: none.
    using TagRead = std::function<std::unique_ptr<OutputTags>(int descriptor)>;
    VARIANT_BOOL StartJob(SinkRequest request, JobKind kind, const std::string* overrideName,
                          const TagRead& readTags = {});
    Status StartCodecs(SinkRequest request, JobKind kind, const std::string* overrideName,
                       const TagRead& readTags);
    // Keeps `outcome` as this object's and makes its code the last result.
    void Publish(Status outcome);
    // The input `name` opened for a job: the one kept since a question
    // before the start (Duration, GetInputFormat) while the file is as it
    // was, else opened now and kept.
    JobPlan& PlanFor(const std::string& name);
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
    std::function<bool()> stopOpeningAsked;
    // From the begin event to the end of StartJob: a start from inside the
    // begin event must not slip in before the worker exists.
    bool starting = false;
    Status jobStatus;
    Status runFailure; // from NoteRunFailure until the job's end takes it
    // The input opened before a start asked for it; a start takes it.
    std::unique_ptr<JobPlan> plannedInput;
    // Declared last: destroyed first, so no job message reaches a half
    // destroyed object.
    std::unique_ptr<CCustomDialog> messageWindow;
};
