#include "job/JobPlan.h"

#include "filters/CResampler.h"
#include "framework/ChannelPair.h"
#include "job/DecoderFactory.h"
#include "job/FormatTable.h"
#include "playback/CPlayFilter.h"

namespace {

// Strict reading keeps the control's mono and stereo; extended reading
// carries every layout up to 7.1.
uint16_t MostChannels(ReadingMode reading) {
    return reading == ReadingMode::Extended ? kMaxChannels : 2;
}

} // namespace

JobPlan::JobPlan(std::string name, ReadingMode mode, const std::function<bool()>& stopAsked)
    : fileName(std::move(name)), reading(mode), stamp(platform::StampFile(fileName)) {
    OpenedDecoder opened = OpenDecoderForFile(fileName, reading, stopAsked);
    decoder = std::move(opened.decoder);
    inputStatus = std::move(opened.status);
}

JobPlan::JobPlan(std::unique_ptr<CDecoder> source, ReadingMode mode) : reading(mode) {
    if (!source)
        inputStatus = ResultCode::InputNotSet;
    else if (!source->Open())
        inputStatus = source->OpenStatus();
    else
        decoder = std::move(source);
}

bool JobPlan::Reads(const std::string& name, ReadingMode mode) const {
    return decoder && name == fileName && mode == reading && stamp &&
           platform::StampFile(fileName) == stamp;
}

Status JobPlan::DecideChain(SinkRequest& request, bool playback, int32_t selectionBegin,
                            int32_t selectionEnd) {
    const WAVEFORMATEX input = decoder->Format();
    const uint16_t most = MostChannels(reading);
    auto supported = [most](uint16_t channels) { return channels >= 1 && channels <= most; };
    // Checked before the sink opens: opening an encoder creates (and so
    // truncates) the output file, which a refused input must leave alone.
    if (!supported(input.nChannels))
        return ResultCode::InputChannels;
    // Opening the encoder truncates its output: onto the input, that would
    // destroy the very file being converted.
    if (platform::SameExistingFile(fileName, request.sink->FileName()))
        return ResultCode::OutputNotSet;
    // Checked before the sink opens too, so that nothing is created, and
    // before the encoder's own checks, so that every format refuses a
    // count it cannot write (0 included) with the same words.
    if (request.channels && !supported(*request.channels))
        return ResultCode::OutputChannels;
    if (request.rate != 0 && !CResampler::WithinReach(input.nSamplesPerSec, request.rate))
        return ResultCode::InvalidEncodingParameters;
    // An encoder that can only take so much (MMF) is told what the job
    // will convert.
    const int32_t converted =
        playback ? 0
                 : CPlayFilter::SelectedMs(selectionBegin, selectionEnd, decoder->GetDuration());
    if (!request.open({input, converted, most, decoder->ChannelMask()}))
        return request.sink->OpenStatus();
    if (!supported(request.sink->Format().nChannels))
        return ResultCode::OutputChannels;
    return {};
}
