#include "decoders/CDecAac.h"

#include <algorithm>
#include <cstring>

#include "codecs/aac/AacHeaderInfo.h"
#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"
#include "platform/FfmpegModule.h"

namespace {

// Milliseconds of `duration` time-scale units, truncated. A time scale of
// a sample rate (44100) is no whole number of units per millisecond: the
// product is divided, as far as it fits.
int32_t TrackDurationMs(uint64_t duration, uint32_t timeScale) {
    if (timeScale == 0)
        return 0;
    uint64_t ms = UINT64_MAX;
    if (duration <= UINT64_MAX / 1000)
        ms = duration * 1000 / timeScale;
    else if (duration / timeScale <= UINT64_MAX / 1000)
        ms = duration / timeScale * 1000;
    return static_cast<int32_t>(std::min<uint64_t>(ms, INT32_MAX));
}

// The track header's duration, unless it is off from the sample table's by
// more than a factor of two: then its time scale or the table's durations
// are damaged (a time scale of 1 would claim days), and the count of frames
// is the better word.
int32_t PlausibleDurationMs(int32_t headerMs, uint64_t tableMs) {
    const auto header = static_cast<uint64_t>(headerMs);
    if (header * 2 >= tableMs && header <= tableMs * 2)
        return headerMs;
    return static_cast<int32_t>(std::min<uint64_t>(tableMs, INT32_MAX));
}

// FAAD2 reports the layout it will decode to; none, or more than the two
// channels we handle, is a header we cannot use.
bool UsableLayout(unsigned long rate, unsigned char channels) {
    return rate != 0 && channels >= 1 && channels <= 2;
}

} // namespace

bool CDecAac::Open() {
    return OpenOnce([this]() -> Status {
        aacDecoder.reset(NeAACDecOpen());
        if (!aacDecoder)
            return ResultCode::AacInitFailed;
        uint8_t start[8];
        isMp4 = std::fread(start, 1, sizeof start, file.get()) == sizeof start &&
                std::memcmp(start + 4, "ftyp", 4) == 0;
        if (fseeko(file.get(), 0, SEEK_SET) != 0)
            return ResultCode::InvalidHeader;
        Configure(aacDecoder.get());

        const int64_t size = StreamSize(file.get());
        fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
        Status opened = isMp4 ? OpenMp4() : Status(OpenRaw());
        if (opened.Ok() && reading == ReadingMode::Extended && streamIsMono &&
            format.nChannels == 2)
            ReadMonoAsMono();
        return opened;
    });
}

void CDecAac::Configure(void* handle) {
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(handle);
    config->outputFormat = FAAD_FMT_16BIT;
    config->dontUpSampleImplicitSBR = 1;
    NeAACDecSetConfiguration(handle, config);
}

void CDecAac::SetLayout(uint32_t rate, uint16_t channels) {
    format = PcmFormat(rate, channels, 16);
    pending.SetStereo(channels == 2);
    parts.emplace(rate, channels == 2);
}

void CDecAac::ReadMonoAsMono() {
    // An MP4's open has already taken its first frame to learn the rate.
    NeAACDecFrameInfo info{};
    void* samples = nullptr;
    while (!firstFrameTaken) {
        if (!DecodeNextFrame(info, samples) || !TakeFrame(info, samples)) {
            endedAtOpen = true; // as the first step would have found it
            // Without a frame of sound the configuration's one channel
            // stands.
            if (!firstFrameTaken) {
                monoOfTwo = true;
                SetLayout(format.nSamplesPerSec, 1);
            }
            return;
        }
    }
    if (!firstFrameHasPs) {
        // What is queued already holds the left copy of each sample.
        monoOfTwo = true;
        SetLayout(format.nSamplesPerSec, 1);
    }
}

size_t CDecAac::InputBytes::Read(uint8_t* into, size_t length) {
    return std::fread(into, 1, length, owner.file.get());
}

bool CDecAac::InputBytes::Seek(uint64_t position) {
    return fseeko(owner.file.get(), static_cast<off_t>(position), SEEK_SET) == 0;
}

int64_t CDecAac::InputBytes::Size() { return StreamSize(owner.file.get()); }

Status CDecAac::OpenMp4() {
    mp4 = Mp4Reader::OpenRead(mp4Bytes);
    if (!mp4) {
        if (std::string missing = platform::FfmpegModuleProblem(); !missing.empty())
            return {ResultCode::CannotAccessInput, fileName + ": " + missing};
        // The automation hosts have always been told they cannot access such
        // a file; the extended reading says what it is.
        return {reading == ReadingMode::Extended ? ResultCode::InvalidHeader
                                                 : ResultCode::CannotAccessInput,
                fileName + ": its MP4 boxes cannot be read"};
    }
    bool found = false;
    for (uint32_t t = 0; t < mp4->GetTrackCount() && !found; ++t) {
        std::vector<uint8_t> config = mp4->GetDecoderConfig(t);
        mp4AudioSpecificConfig parsed{};
        if (!config.empty() &&
            NeAACDecAudioSpecificConfig(config.data(), config.size(), &parsed) >= 0) {
            track = t;
            found = true;
        }
    }
    if (!found)
        return ResultCode::InvalidHeader;
    std::vector<uint8_t> config = mp4->GetDecoderConfig(track);
    // FAAD2 counts a mono stream as two; the configuration tells.
    streamIsMono = ReadAacConfig(config).channels == 1;
    unsigned long announcedRate = 0;
    unsigned char channels = 0;
    if (NeAACDecInit2(aacDecoder.get(), config.data(), static_cast<unsigned long>(config.size()),
                      &announcedRate, &channels) < 0 ||
        !UsableLayout(announcedRate, channels))
        return ResultCode::InvalidHeader;
    // Only the samples the file really holds are read; a table with none
    // inside the file has nothing to decode.
    sampleCount = mp4->GetSamplesInFile(track);
    if (sampleCount == 0)
        return ResultCode::InvalidHeader;
    partChannels = channels;

    // FAAD2 announces twice the configured rate for a low-rate track whose
    // configuration does not rule SBR out, yet, not upsampling, decodes it
    // at the configured rate: the first frame tells the rate it produces.
    NeAACDecFrameInfo info{};
    void* samples = nullptr;
    if (!DecodeNextFrame(info, samples) || info.error != 0 || info.samplerate == 0)
        return ResultCode::InvalidHeader;
    SetLayout(static_cast<uint32_t>(info.samplerate), channels);
    const uint64_t timeScale = mp4->GetTimeScale(track);
    if (reading == ReadingMode::Extended && timeScale != 0) {
        const Mp4Presentation shown = mp4->GetPresentation(track);
        // FAAD2 gives nothing for the first frame, which holds only the
        // start of the overlap: one frame of the priming is gone already.
        const bool upsampled = info.sbr == SBR_UPSAMPLED || info.sbr == NO_SBR_UPSAMPLED;
        const uint64_t dropped = info.samples == 0 ? (upsampled ? 2048 : 1024) : 0;
        skipFrames = shown.skip * info.samplerate / timeScale;
        skipFrames -= std::min(skipFrames, dropped);
        if (shown.none)
            framesLeft = 0;
        else if (shown.length != 0)
            framesLeft = shown.length * info.samplerate / timeScale;
    }
    const uint64_t presentedFrames = framesLeft;
    if (!TakeFrame(info, samples))
        return ResultCode::InvalidHeader;

    // Each sample is one frame of 1024 samples at the core rate, or 2048 at
    // the rate SBR doubles it to.
    const bool doubled = info.sbr == SBR_UPSAMPLED || info.sbr == NO_SBR_UPSAMPLED;
    const uint64_t tableMs =
        uint64_t{mp4->GetSampleCount(track)} * (doubled ? 2048 : 1024) * 1000 / info.samplerate;
    const int32_t headerMs =
        TrackDurationMs(mp4->GetTrackDuration(track), mp4->GetTimeScale(track));
    durationMs = PlausibleDurationMs(headerMs, tableMs);
    if (presentedFrames != UINT64_MAX)
        durationMs = static_cast<int32_t>(
            std::min<uint64_t>(presentedFrames * 1000 / info.samplerate, INT32_MAX));
    return ResultCode::Success;
}

ResultCode CDecAac::OpenRaw() {
    AacHeaderInfo header;
    if (ReadAacHeaderInfo(file.get(), header) < 0)
        return ResultCode::InvalidHeader;
    durationMs = header.length;
    // Extended reading: the samples the frames give, each part at its own
    // rate, rather than whole seconds at the first part's.
    if (reading == ReadingMode::Extended && header.headerType == 2 && header.samplingRate != 0)
        durationMs = static_cast<int32_t>(
            std::min<uint64_t>(header.decodedSamples * 1000 / header.samplingRate, INT32_MAX));
    // FAAD2 is initialised on, and decodes from, the first byte after an
    // ID3v2 tag: the tag's bytes are no AAC header.
    if (fseeko(file.get(), header.tagBytes, SEEK_SET) != 0)
        return ResultCode::InvalidHeader;
    consumedOffset = header.tagBytes;
    input.resize(kInputBytes);
    const size_t available = RefillInput();
    if (available == 0)
        return ResultCode::InvalidHeader;
    const uint8_t* adts = input.data() + inputStart;
    const bool isAdts = available >= 4 && IsAdtsSync(adts);
    streamIsMono = isAdts && (AdtsLayout(adts) & 7) == 1;
    if (isAdts)
        partLayout = AdtsLayout(adts);
    unsigned long rate = 0;
    unsigned char channels = 0;
    const long headerBytes = NeAACDecInit(aacDecoder.get(), input.data() + inputStart,
                                          static_cast<unsigned long>(available), &rate, &channels);
    if (headerBytes < 0 || !UsableLayout(rate, channels))
        return ResultCode::InvalidHeader;
    const size_t skipped = std::min(static_cast<size_t>(headerBytes), available);
    inputStart += skipped;
    consumedOffset += skipped;
    partChannels = channels;
    SetLayout(static_cast<uint32_t>(rate), channels);
    return ResultCode::Success;
}

bool CDecAac::Restart(uint8_t* frame, size_t available) {
    FaadHandle restarted(NeAACDecOpen());
    if (!restarted)
        return false;
    Configure(restarted.get());
    unsigned long rate = 0;
    unsigned char channels = 0;
    if (NeAACDecInit(restarted.get(), frame, static_cast<unsigned long>(available), &rate,
                     &channels) < 0 ||
        !UsableLayout(rate, channels))
        return false;
    aacDecoder = std::move(restarted);
    partLayout = AdtsLayout(frame);
    partChannels = channels;
    return true;
}

size_t CDecAac::RefillInput() {
    if (inputEnd - inputStart < kMaxFrameBytes && !inputAtEnd) {
        std::memmove(input.data(), input.data() + inputStart, inputEnd - inputStart);
        inputEnd -= inputStart;
        inputStart = 0;
        const size_t got =
            std::fread(input.data() + inputEnd, 1, input.size() - inputEnd, file.get());
        inputEnd += got;
        inputAtEnd = got == 0 || std::feof(file.get()) || std::ferror(file.get());
    }
    return inputEnd - inputStart;
}

void CDecAac::Step() {
    if (pending.StepSpent(out))
        return;
    if (ended) {
        steps::FinishProducer(*this);
        return;
    }
    NeAACDecFrameInfo info{};
    void* samples = nullptr;
    if (endedAtOpen || framesLeft == 0 || !DecodeNextFrame(info, samples) ||
        !TakeFrame(info, samples)) {
        EndStream();
        return;
    }
    pending.Drain(out);
}

void CDecAac::EndStream() {
    ended = true;
    if (parts)
        parts->Flush(pending); // a failing library loses only the last part's tail
    pending.DrainOrFinish(*this);
}

bool CDecAac::TakeFrame(const NeAACDecFrameInfo& info, void* samples) {
    // A bad frame ends the stream: the output keeps what came before it. So
    // does a frame laid out unlike the part FAAD2 announced.
    if (info.error != 0 || (info.samples != 0 && info.channels != partChannels))
        return false;
    if (info.samples == 0 || !samples)
        return true; // the decoder's start-up frame gives nothing
    if (!firstFrameTaken) {
        firstFrameTaken = true;
        firstFrameHasPs = info.ps != 0;
    }
    return Keep(info, samples);
}

bool CDecAac::Keep(const NeAACDecFrameInfo& info, const void* samples) {
    const auto* values = static_cast<const int16_t*>(samples);
    const uint32_t channels = info.channels;
    uint64_t count = info.samples / channels;
    const uint64_t skipped = std::min(skipFrames, count);
    skipFrames -= skipped;
    count = std::min(count - skipped, framesLeft);
    framesLeft -= count;
    values += skipped * channels;
    // A part with one channel feeds both sides of a stereo stream.
    const size_t rightAt = channels > 1 ? 1 : 0;
    auto fill = [&](float* left, float* right, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            left[i] = Pcm16ToFloat(values[static_cast<size_t>(i) * channels]);
        if (right)
            for (int32_t i = 0; i < n; ++i)
                right[i] = Pcm16ToFloat(values[static_cast<size_t>(i) * channels + rightAt]);
    };
    const auto n = static_cast<int32_t>(count);
    const auto rate = static_cast<uint32_t>(info.samplerate);
    if ((rate == format.nSamplesPerSec || rate == 0) && !parts->Converting()) {
        pending.Append(n, fill);
        return true;
    }
    const bool stereo = format.nChannels == 2;
    partLeft.resize(count);
    partRight.resize(count);
    fill(partLeft.data(), stereo ? partRight.data() : nullptr, n);
    // A library that fails ends the stream here.
    return parts->Append(pending, rate, partLeft.data(), stereo ? partRight.data() : nullptr, n);
}

bool CDecAac::DecodeNextFrame(NeAACDecFrameInfo& info, void*& samples) {
    if (isMp4) {
        if (sampleIndex >= sampleCount || !mp4->ReadSample(track, sampleIndex, sample))
            return false;
        ++sampleIndex;
        samples = NeAACDecDecode(aacDecoder.get(), &info, sample.data(),
                                 static_cast<unsigned long>(sample.size()));
        return true;
    }
    const size_t available = RefillInput();
    if (available == 0)
        return false;
    uint8_t* frame = input.data() + inputStart;
    if (partLayout && available >= 4 && IsAdtsSync(frame) && AdtsLayout(frame) != *partLayout &&
        !Restart(frame, available))
        return false;
    samples = NeAACDecDecode(aacDecoder.get(), &info, frame, static_cast<unsigned long>(available));
    const size_t consumed = std::min<size_t>(info.bytesconsumed, available);
    // A step that neither consumes nor decodes would repeat forever.
    if (consumed == 0 && info.samples == 0)
        return false;
    inputStart += consumed;
    consumedOffset += consumed;
    return true;
}

int CDecAac::GetProgress() {
    if (isMp4)
        return sampleCount
                   ? static_cast<int>(static_cast<double>(sampleIndex) / sampleCount * 100.0)
                   : 0;
    return fileSize ? static_cast<int>(static_cast<double>(consumedOffset) /
                                       static_cast<double>(fileSize) * 100.0)
                    : 0;
}

int CDecAac::GetDuration() { return EnsureOpened() ? durationMs : 0; }
