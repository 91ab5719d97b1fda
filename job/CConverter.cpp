#include "job/CConverter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "filters/CResampler.h"
#include "filters/CWavFilter.h"
#include "framework/BlockSteps.h"
#include "job/DecoderFactory.h"
#include "job/JobMessages.h"
#include "platform/Messaging.h"
#include "playback/CPlayFilter.h"
#include "playback/CPlayer.h"

namespace {

constexpr int64_t kPositionStepMs = 50; // smallest play-position move worth an event

// Joins a filter between two channel pairs.
void Connect(SBlock& filter, const ChannelPair& in, const ChannelPair& out) {
    filter.in = in;
    filter.out = out;
}

} // namespace

void CConverter::BuildChain() {
    std::vector<std::unique_ptr<SBuffer>> made; // added to the system last, in creation order
    auto newBuffers = [&made](int channels) {
        ChannelPair pair;
        for (int c = 0; c < steps::SideChannels(channels) && (c == 0 || channels != 1); ++c) {
            made.push_back(std::make_unique<SBuffer>(steps::kBufferRequest));
            pair[c] = made.back().get();
        }
        return pair;
    };

    std::unique_ptr<CDecoder> decoder = std::move(job->decoder);
    std::unique_ptr<CEncoder> output = std::move(job->sink);
    const WAVEFORMATEX inFormat = decoder->Format();
    const WAVEFORMATEX outFormat = output->Format();
    const int inChannels = inFormat.nChannels;
    const int outChannels = outFormat.nChannels;
    const uint32_t inMask = decoder->ChannelMask();
    decoderBlock = decoder.get();
    sinkBlock = output.get();
    if (job->kind == JobKind::Playback)
        player = static_cast<CPlayer*>(output.get());

    const ChannelPair decoded = newBuffers(inChannels);
    decoder->out = decoded;
    const int32_t durationMs = decoder->GetDuration();
    const std::string fileName = decoder->FileName();
    AddBlock(std::move(decoder));

    const bool leanChain =
        job->leaveOutUnchangingFilters && job->kind == JobKind::Conversion && !player;
    ChannelPair last = decoded;

    auto play = std::make_unique<CPlayFilter>(
        inFormat, job->selectionBegin, job->selectionEnd, job->startPosition, durationMs,
        player ? CPlayFilter::Mode::Playback : CPlayFilter::Mode::Conversion);
    if (player)
        play->restartSource = [this, name = fileName, inFormat, reading = job->reading] {
            std::unique_ptr<CDecoder> fresh = OpenDecoderAgain(name, inFormat, reading);
            CDecoder* made = fresh.get();
            if (!ReplaceSource(decoderBlock, std::move(fresh)))
                return false;
            // The run's read errors are the current decoder's.
            decoderBlock = made;
            return true;
        };
    if (!leanChain || !play->PassesUnchanged()) {
        const ChannelPair selected = newBuffers(inChannels);
        Connect(*play, last, selected);
        last = selected;
        playFilter = play.get();
        AddBlock(std::move(play));
    }

    auto wav = std::make_unique<CWavFilter>(inFormat, outChannels, job->volumePercent, inMask,
                                            output->ChannelMask());
    if (!leanChain || !wav->PassesUnchanged()) {
        const ChannelPair mixed = newBuffers(outChannels);
        Connect(*wav, last, mixed);
        last = mixed;
        wavFilter = wav.get();
        AddBlock(std::move(wav));
    }

    if (inFormat.nSamplesPerSec != outFormat.nSamplesPerSec) {
        // Divided in extended precision, kept as float: the library gets
        // exactly this ratio.
        const auto ratio = static_cast<float>(static_cast<long double>(outFormat.nSamplesPerSec) /
                                              static_cast<long double>(inFormat.nSamplesPerSec));
        auto block = std::make_unique<CResampler>(ratio, outChannels);
        const ChannelPair resampled = newBuffers(outChannels);
        Connect(*block, last, resampled);
        last = resampled;
        resampler = block.get();
        AddBlock(std::move(block));
    }

    output->in = last;
    AddBlock(std::move(output));

    for (auto& buffer : made)
        AddBuffer(std::move(buffer));
}

Status CConverter::Outcome() const {
    const Status none;
    const Status& sinkFailure = sinkBlock ? sinkBlock->RunStatus() : none;
    if (sinkFailure.code == ResultCode::WriteError)
        return sinkFailure;
    // A read error (EIO, a disk gone) ends a decoder's stream like the end
    // of the file: the output is whole but short, and must not pass for a
    // complete conversion. It comes before the sink's own failures, which
    // a short input may cause. The stream's error flag stays set.
    if (decoderBlock && decoderBlock->ReadFailed())
        return ResultCode::CannotAccessInput;
    if (!sinkFailure.Ok())
        return sinkFailure;
    if (resampler && resampler->Failed())
        return ResultCode::ConversionNotPossible;
    return {};
}

Status CConverter::CloseOutput() {
    if (!sinkBlock)
        return Outcome();
    sinkBlock->CloseOutput();
    return Outcome();
}

void CConverter::Process() {
    int64_t lastPosition = -1;
    int32_t lastPercent = -1;
    for (;;) {
        if (!HandleMessages()) {
            state = Aborted;
            return;
        }
        const bool sinkRunning = RunPass();
        Report(lastPosition, lastPercent);
        if (!RunGoesOn(sinkRunning))
            return;
    }
}

bool CConverter::HandleMessages() {
    platform::Message message;
    while (platform::PeekMessage(&message, platform::PM_REMOVE)) {
        if (message.message == TM_STOP)
            return false;
        // A conversion never seeks and keeps the volume and selection it
        // started with: the adjustments only act on a playback.
        if (player)
            Adjust(message.message, static_cast<int32_t>(message.lParam));
    }
    return true;
}

void CConverter::Adjust(uint32_t message, int32_t value) {
    switch (message) {
    case TM_SET_VOLUME:
        if (wavFilter)
            wavFilter->SetVolume(value);
        break;
    case TM_SET_SELECTION_BEGIN:
        job->selectionBegin = value; // the reported position counts from it
        if (playFilter) {
            playFilter->SetBegin(value);
            player->FlushDevice(); // what is queued belongs to the old selection
        }
        break;
    case TM_SET_SELECTION_END:
        if (playFilter)
            playFilter->SetEnd(value);
        break;
    case TM_SET_PLAY_POSITION:
        job->startPosition = value; // the control took it as the new start
        if (playFilter && wavFilter && value >= 0) {
            playFilter->SetPosition(playFilter->FramesForMs(value));
            player->FlushDevice();
        }
        break;
    default:
        break; // anything else is dropped
    }
}

void CConverter::Report(int64_t& lastPosition, int32_t& lastPercent) {
    const platform::WindowHandle window = job->messageWindow;
    if (player) {
        // What the control's GetPlayPosition answers, from what the worker
        // itself holds: the device counts from the start of the pass or the
        // last seek, and the control posts every new start and begin here.
        const int64_t position =
            player->GetElapsedTime() + std::max(job->startPosition, job->selectionBegin);
        if (std::llabs(position - lastPosition) >= kPositionStepMs) {
            lastPosition = position;
            platform::SendMessage(window, WM_JOB_EVENT, 0, static_cast<platform::LPARAM>(position));
        }
        return;
    }
    if (!playFilter)
        return; // a lean chain's host runs it pass by pass, without reports
    const int32_t percent = playFilter->GetProgress();
    if (percent != lastPercent) {
        lastPercent = percent;
        platform::SendMessage(window, WM_JOB_EVENT, 1, percent);
    }
}

uint32_t ConverterThread(std::unique_ptr<JobStartInfo> job) {
    // Own a queue before the starter may post: nothing it posts is lost.
    platform::Message none;
    platform::PeekMessage(&none, platform::PM_NOREMOVE);
    job->started->Set();

    const platform::WindowHandle window = job->messageWindow;
    auto converter = std::make_unique<CConverter>(job.get());
    // Only the worker can still ask the blocks; the control learns it from
    // the done message.
    auto done = [&converter, window](platform::LPARAM ran) {
        // Closed before the host hears of the end, so that its handler may
        // start the next job on the same file at once.
        const Status failure = converter->CloseOutput();
        // Sent while the graph still exists: the window may look at the sink.
        if (converter->sinkBlock && !converter->sinkBlock->Notice().text.empty())
            platform::SendMessage(
                window, WM_JOB_NOTICE, 0,
                reinterpret_cast<platform::LPARAM>(&converter->sinkBlock->Notice()));
        if (!failure.detail.empty())
            platform::SendMessage(window, WM_JOB_FAILURE, 0,
                                  reinterpret_cast<platform::LPARAM>(&failure));
        platform::SendMessage(window, WM_JOB_DONE, static_cast<platform::WPARAM>(failure.code),
                              ran);
    };
    try {
        converter->BuildChain();
        converter->Execute();
        done(kJobRan);
    } catch (const std::exception&) {
        // A graph that could not be reset (or built) never ran.
        done(kJobNeverRan);
    }
    job.reset();
    converter.reset();
    return 0;
}
