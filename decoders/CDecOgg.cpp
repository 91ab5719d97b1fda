#include "decoders/CDecOgg.h"

#include <algorithm>
#include <cstdio>

#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"

namespace {

// vorbisfile reads through these over the decoder's FILE*; closing stays with
// the decoder base.
size_t ReadFromFile(void* into, size_t size, size_t count, void* source) {
    return std::fread(into, size, count, static_cast<FILE*>(source));
}

// Offsets stay 64-bit so streams past 2 GiB seek and tell correctly.
int SeekInFile(void* source, ogg_int64_t offset, int origin) {
    return fseeko(static_cast<FILE*>(source), static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
}

int KeepFileOpen(void* /*source*/) { return 0; }

long TellInFile(void* source) { return static_cast<long>(ftello(static_cast<FILE*>(source))); }

constexpr ov_callbacks kFileCallbacks{ReadFromFile, SeekInFile, KeepFileOpen, TellInFile};

} // namespace

bool CDecOgg::Open() {
    // A name that does not open counts as an unreadable stream: code 3.
    return OpenOnce(
        [this] {
            OggVorbis_File* stream = vorbisFile.get();
            if (ov_open_callbacks(file.get(), stream, nullptr, 0, kFileCallbacks) < 0)
                return ResultCode::InvalidHeader;
            // With a chain whose first link is short, vorbisfile finishes opening
            // with its read position already past that link, and decoding would
            // start at the second. Going back to the first byte keeps every link.
            if (ov_seekable(stream) && ov_streams(stream) > 1)
                ov_raw_seek(stream, 0);

            // The first logical bitstream decides the format of the whole output.
            const vorbis_info* first = ov_info(stream, 0);
            format = PcmFormat(static_cast<uint32_t>(first->rate),
                               static_cast<uint16_t>(first->channels), 16);
            // vorbisfile answers with a negative error code when it cannot tell
            // (a stream it could not seek in); that is an unknown length, not a
            // negative one.
            durationSeconds = std::max(0.0, ov_time_total(stream, -1));
            parts.emplace(format.nSamplesPerSec, format.nChannels == 2);
            pending.SetStereo(format.nChannels == 2);
            return ResultCode::Success;
        },
        ResultCode::InvalidHeader);
}

void CDecOgg::Step() {
    const int32_t wanted = steps::FramesWanted(out);
    if (wanted < 1)
        return;
    if (!pending.Empty()) {
        pending.Drain(out);
        return;
    }
    OggVorbis_File* stream = vorbisFile.get();
    float** channels = nullptr;
    int section = 0;
    const long got = ov_read_float(stream, &channels, wanted, &section);
    if (got == 0) {
        parts->Flush(pending); // a failing library loses only the last link's tail
        pending.DrainOrFinish(*this);
        return;
    }
    if (got < 0) {
        // A hole or a bad link: the next step reads on. A stream vorbisfile
        // cannot read at all answers the same error on every call, and a
        // decoder that never ends would hold the job forever.
        if (got == OV_EINVAL || ++readErrorsInARow > kMaxReadErrorsInARow)
            steps::FinishProducer(*this);
        return;
    }
    readErrorsInARow = 0;

    // A chained stream may change its layout between sections: a section
    // with one channel feeds both outputs, one with more gives its first two.
    const vorbis_info* info = ov_info(stream, section);
    const int sectionChannels = info ? info->channels : 1;
    const int32_t n = static_cast<int32_t>(std::min<long>(wanted, got));
    const float* right = out.right ? channels[sectionChannels > 1 ? 1 : 0] : nullptr;
    const auto rate = static_cast<uint32_t>(info ? info->rate : 0);
    if ((rate == format.nSamplesPerSec || rate == 0) && !parts->Converting()) {
        steps::WriteSamples(out.left, channels[0], n);
        if (right)
            steps::WriteSamples(out.right, right, n);
        return;
    }
    if (!parts->Append(pending, rate, channels[0], right, n)) {
        steps::FinishProducer(*this); // the library failed: the output ends here
        return;
    }
    pending.Drain(out);
}

int CDecOgg::GetProgress() {
    if (!IsOpened() || durationSeconds <= 0.0)
        return 0;
    const double percent = ov_time_tell(vorbisFile.get()) / durationSeconds * 100.0;
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

int CDecOgg::GetDuration() {
    return EnsureOpened() ? DurationMsToInt(durationSeconds * 1000.0) : 0;
}
