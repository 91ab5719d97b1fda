#include "engine/CEncoder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "encoders/CEncWma.h"
#include "engine/Result.h"
#include "framework/SSystem.h"
#include "job/FormatTable.h"
#include "platform/FileAccess.h"
#include "platform/MessageBox.h"
#include "support/AudioFixtures.h"
#include "support/DirectChain.h"
#include "support/EncoderSettings.h"
#include "support/JobRig.h"
#include "support/MockBlocks.h"

namespace {

using fixtures::TempDir;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

EncoderSettings Good() { return fixtures::EveryEncoderTakes(); }

// Reaches the output stream of an encoder the format table made, to flush
// what it has written so far: naming the member through a subclass is
// what lets a test take it from any encoder.
struct OutputOf : CEncoder {
    static FILE* Stream(CEncoder& encoder) { return (encoder.*&OutputOf::file).get(); }
};

// Opens the format's encoder for `path`, for an input of `inputMs`; false
// when it refuses.
// The encoder's open status: Ok() when it opened.
Status Open(const FormatRow& row, const std::string& path, const EncoderSettings& settings,
            SinkRequest* keep = nullptr, int32_t inputMs = 0) {
    SinkRequest request = row.makeEncoder(path.c_str(), settings);
    request.open({.format = {}, .milliseconds = inputMs});
    Status opened = request.sink->OpenStatus();
    if (keep)
        *keep = std::move(request);
    else
        request.sink->Finish(); // a refused encoder writes nothing later either
    return opened;
}

// The rows this system can write: WMA only where the runtime is present.
std::vector<const FormatRow*> Writable() {
    std::vector<const FormatRow*> rows;
    for (const FormatRow& row : Formats())
        if (row.makeEncoder && (row.id != FormatId::Wma || CEncWma(nullptr).IsAvailable()))
            rows.push_back(&row);
    return rows;
}

// An encoder checks everything before it creates or truncates its output:
// a refused start leaves an existing file byte for byte and makes no file.
// Every encoder in the format table is held to it (three channels are
// refused by all that take a channel count), and each to its own refusals,
// MMF's to what its library would refuse only after the whole run.
TEST(CEncoder, ARefusedOpenLeavesTheOutputAsItWas) {
    struct Refusal {
        const FormatRow* row;
        std::string what;
        EncoderSettings settings;
        std::optional<ResultCode> code; // none: any failure
        int32_t inputMs = 0;
        std::string box{}; // the error box shown, as "caption: text"
    };
    std::vector<Refusal> refusals;
    for (const FormatRow* row : Writable()) {
        if (!(row->options & kOptionChannels))
            continue;
        EncoderSettings threeChannels = Good();
        threeChannels.nChannels = 3;
        refusals.push_back({row, "3 channels", threeChannels, std::nullopt});
    }
    auto own = [&](FormatId id, const char* what, auto change, ResultCode code) {
        EncoderSettings settings = Good();
        change(settings);
        refusals.push_back({&FormatFor(id), what, settings, code});
    };
    own(
        FormatId::Wav, "12 bits", [](EncoderSettings& s) { s.wBitsPerSample = 12; },
        ResultCode::InvalidEncodingParameters);
    own(
        FormatId::Wav, "no channels", [](EncoderSettings& s) { s.nChannels = 0; },
        ResultCode::OutputChannels);
    own(
        FormatId::Mp3, "rate 0", [](EncoderSettings& s) { s.nSamplesPerSec = 0; },
        ResultCode::ConversionNotPossible);
    own(
        FormatId::Mp3, "rate past int", [](EncoderSettings& s) { s.nSamplesPerSec = 1u << 31; },
        ResultCode::ConversionNotPossible);
    own(
        FormatId::Ogg, "rate without a mode", [](EncoderSettings& s) { s.nSamplesPerSec = 384000; },
        ResultCode::SourceFormatNotConvertible);
    own(
        FormatId::Ogg, "no channels", [](EncoderSettings& s) { s.nChannels = 0; },
        ResultCode::SourceFormatNotConvertible);
    own(
        FormatId::Amr, "mode 8", [](EncoderSettings& s) { s.nMode = 8; },
        ResultCode::InvalidEncodingParameters);
    own(
        FormatId::Amr, "mode -1", [](EncoderSettings& s) { s.nMode = -1; },
        ResultCode::InvalidEncodingParameters);
    const std::string badRate = "MMF Encoding Error: Invalid Sampling Frequency.\r\n";
    for (const auto& [rate, adpcm] : {std::pair{6000u, true}, {12000u, true}, {16000u, true},
                                      {24000u, true}, {12000u, false}}) {
        EncoderSettings settings = Good();
        settings.nSamplesPerSec = rate;
        settings.bADPCM = adpcm;
        refusals.push_back({&FormatFor(FormatId::Mmf),
                            std::to_string(rate) + (adpcm ? " Hz ADPCM" : " Hz PCM"), settings,
                            ResultCode::Undetermined, 0, badRate});
    }
    // 16511 ticks of 50 ms, the longest one event plays, is 825.55 s.
    EncoderSettings adpcm = Good();
    adpcm.bADPCM = true;
    refusals.push_back({&FormatFor(FormatId::Mmf), "826 s", adpcm, ResultCode::Undetermined, 826000,
                        "MMF Encoding Error: Inadequate SMAF file playtime.\r\n"});
    refusals.push_back({&FormatFor(FormatId::Mmf), "825.551 s", adpcm, ResultCode::Undetermined,
                        825551, "MMF Encoding Error: Inadequate SMAF file playtime.\r\n"});
    own(
        FormatId::Flac, "12 bits", [](EncoderSettings& s) { s.wBitsPerSample = 12; },
        ResultCode::InvalidEncodingParameters);
    own(
        FormatId::Flac, "32 bits", [](EncoderSettings& s) { s.wBitsPerSample = 32; },
        ResultCode::InvalidEncodingParameters);
    own(
        FormatId::Flac, "level 9", [](EncoderSettings& s) { s.nLevel = 9; },
        ResultCode::InvalidEncodingParameters);
    own(
        FormatId::Flac, "rate no frame header carries",
        [](EncoderSettings& s) { s.nSamplesPerSec = 700001; }, ResultCode::ConversionNotPossible);
    own(
        FormatId::Opus, "5 kbit/s", [](EncoderSettings& s) { s.nBitrate = 5; },
        ResultCode::InvalidEncodingParameters);
    own(
        FormatId::Opus, "511 kbit/s", [](EncoderSettings& s) { s.nBitrate = 511; },
        ResultCode::InvalidEncodingParameters);
    own(
        FormatId::Opus, "rate 0", [](EncoderSettings& s) { s.nSamplesPerSec = 0; },
        ResultCode::ConversionNotPossible);
    own(
        FormatId::Opus, "no channels", [](EncoderSettings& s) { s.nChannels = 0; },
        ResultCode::OutputChannels);

    TempDir dir;
    const std::string existing = dir.Path("keep.out");
    const std::string content = "an earlier result the user wants to keep";
    std::string boxes;
    platform::SetMessageBoxHandler([&](const std::string& caption, const std::string& text,
                                       uint32_t) {
        boxes += caption + ": " + text;
        return platform::IDOK;
    });
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.row->name) + ", " + refusal.what);
        std::ofstream(existing, std::ios::binary) << content;
        const std::string fresh = dir.Path(std::string("new.") + refusal.row->name);
        for (const std::string& path : {existing, fresh}) {
            SetResult(ResultCode::Success);
            boxes.clear();
            const Status refused =
                Open(*refusal.row, path, refusal.settings, nullptr, refusal.inputMs);
            EXPECT_FALSE(refused.Ok());
            if (refusal.code) {
                EXPECT_EQ(ResultMessage(refused.code), ResultMessage(*refusal.code));
            }
            EXPECT_EQ(boxes, refusal.box);
        }
        EXPECT_EQ(ReadAll(existing), content);
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }
    platform::SetMessageBoxHandler({});

    // Just within the longest wave, MMF opens.
    SinkRequest kept;
    EXPECT_TRUE(Open(FormatFor(FormatId::Mmf), dir.Path("long.mmf"), adpcm, &kept, 825550).Ok());
}

// While one encoder writes a file, a second one for the same file (of any
// format, here in the same process) is refused and changes nothing; once
// the first has closed its output the file is free again.
TEST(CEncoder, AFileBeingWrittenIsRefusedToASecondEncoder) {
    TempDir dir;
    for (const FormatRow* first : Writable()) {
        const std::string path = dir.Path(std::string("shared.") + first->name);
        SinkRequest writer;
        ASSERT_TRUE(Open(*first, path, Good(), &writer).Ok()) << first->name;
        std::fflush(OutputOf::Stream(*writer.sink));
        const std::string written = ReadAll(path); // the header, if the format has one
        for (const FormatRow* second : Writable()) {
            SCOPED_TRACE(std::string(first->name) + " then " + second->name);
            SetResult(ResultCode::Success);
            const Status refused = Open(*second, path, Good());
            EXPECT_EQ(refused.code, ResultCode::CannotAccessOutput);
            EXPECT_EQ(refused.detail, path + ": Device or resource busy");
            EXPECT_EQ(ReadAll(path), written);
        }
        writer.sink->CloseOutput();
        // Where the hold would keep the runtime out too, the WMA runtime's
        // own open holds the file, until the encoder lets its writer go.
        if (first->id == FormatId::Wma && platform::HoldShutsOutReopen())
            writer.sink.reset();
        EXPECT_TRUE(Open(*first, path, Good()).Ok()) << first->name;
    }
}

// A device is not a file a job can own: any number of jobs write /dev/null
// at once.
TEST(CEncoder, DevicesAreWrittenWithoutALock) {
    const FormatRow& wav = FormatFor(FormatId::Wav);
    SinkRequest first, second;
#ifdef _WIN32
    const char* const nullDevice = "NUL";
#else
    const char* const nullDevice = "/dev/null";
#endif
    ASSERT_TRUE(Open(wav, nullDevice, Good(), &first).Ok());
    EXPECT_TRUE(Open(wav, nullDevice, Good(), &second).Ok());
}

// Counts the steps it is given after the encoder it feeds found its output
// failing.
struct WatchingSource : mocks::MockSource {
    const CEncoder* encoder = nullptr;
    int stepsAfterFailure = 0;
    using MockSource::MockSource;
    void Process() override {
        if (encoder->WriteFailed())
            ++stepsAfterFailure;
        MockSource::Process();
    }
};

// Onto a full disk, every encoder that writes as it goes ends the run at
// the step whose write failed: no input is taken after it. Two minutes of
// noise are several times what fills the output's buffer at these
// settings. MMF writes its whole file at the end.
TEST(CEncoder, AFailedWriteEndsTheRunAtOnce) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const fixtures::Audio noise = fixtures::Noise(8000, 1, 120.0);
    for (const FormatRow* row : Writable()) {
        if (row->id == FormatId::Mmf)
            continue;
        SCOPED_TRACE(row->name);
        SinkRequest request;
        const Status opened = Open(*row, "/dev/full", Good(), &request, 120000);
        ASSERT_TRUE(opened.Ok()) << ResultMessage(opened.code);
        SSystem system;
        auto source = std::make_unique<WatchingSource>(mocks::Channels{noise.samples});
        source->encoder = request.sink.get();
        WatchingSource* watched = source.get();
        source->out = request.sink->in = mocks::AddBuffers(system, 1);
        const CEncoder* encoder = request.sink.get();
        system.AddBlock(std::move(source));
        system.AddBlock(std::move(request.sink));
        system.Execute();
        EXPECT_TRUE(encoder->WriteFailed());
        // The file and the system's reason travel with the code.
        EXPECT_EQ(encoder->RunStatus().detail, "/dev/full: No space left on device");
        EXPECT_EQ(encoder->RunStatus().systemError, ENOSPC);
        EXPECT_EQ(watched->stepsAfterFailure, 0);
        EXPECT_LT(watched->written, noise.samples.size());
    }
}

// Keeps each frame the base's gatherer hands it.
class FramedEncoder : public CEncoder {
  public:
    std::vector<jobrig::Channels> frames;

    FramedEncoder(int channels, int32_t size, LastFrame last) : CEncoder("framed") {
        format = PcmFormat(8000, static_cast<uint16_t>(channels), 16);
        SetFraming(size, last);
        Succeed(); // keeps its frames in memory: nothing to open
    }

  private:
    void EncodeFrame(const float* const* channels, int32_t count) override {
        jobrig::Channels& frame = frames.emplace_back();
        for (int c = 0; c < format.nChannels; ++c)
            frame.emplace_back(channels[c], channels[c] + count);
    }
};

// Whole frames however the producer slices its output (a frame larger than
// a buffer too), and the input's short rest as the encoder declared.
TEST(CEncoder, GathersFixedSizeFrames) {
    const struct {
        int32_t size;
        size_t input;
        int32_t chunk;
        LastFrame last;
        std::vector<size_t> frames; // each one's length
    } cases[] = {
        {160, 0, 1000, LastFrame::Pad, {}},
        {160, 159, 1000, LastFrame::Drop, {}},
        {160, 159, 1000, LastFrame::Send, {159}},
        {160, 159, 1000, LastFrame::Pad, {160}},
        {160, 481, 7, LastFrame::Drop, {160, 160, 160}},
        {160, 481, 7, LastFrame::Send, {160, 160, 160, 1}},
        {160, 481, 4096, LastFrame::Pad, {160, 160, 160, 160}},
        {160, 480, 100, LastFrame::Pad, {160, 160, 160}},
        {1024, 5000, 333, LastFrame::Send, {1024, 1024, 1024, 1024, 904}},
        {5000, 12000, 4096, LastFrame::Send, {5000, 5000, 2000}},
    };
    for (int channels : {1, 2})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << channels << " ch, frame " << c.size << ", input " << c.input
                         << ", chunk " << c.chunk << ", last " << static_cast<int>(c.last));
            jobrig::Recording recording;
            const jobrig::Channels input = jobrig::Ramp(channels, c.input);
            auto decoder = std::make_unique<jobrig::ScriptedDecoder>(input, 8000, 0, &recording);
            decoder->chunk = c.chunk;
            auto encoder = std::make_unique<FramedEncoder>(channels, c.size, c.last);
            FramedEncoder* framed = encoder.get();
            SSystem graph;
            BuildDirectChain(graph, std::move(decoder), std::move(encoder));
            graph.Execute();
            std::vector<size_t> lengths;
            jobrig::Channels joined(static_cast<size_t>(channels));
            for (const jobrig::Channels& frame : framed->frames) {
                lengths.push_back(frame[0].size());
                for (size_t ch = 0; ch < joined.size(); ++ch)
                    joined[ch].insert(joined[ch].end(), frame[ch].begin(), frame[ch].end());
            }
            EXPECT_EQ(lengths, c.frames);
            // The input in order, then silence where a frame was padded.
            for (size_t ch = 0; ch < joined.size(); ++ch) {
                std::vector<float> expected = input[ch];
                expected.resize(joined[ch].size(), 0.0f);
                EXPECT_EQ(joined[ch], expected) << "channel " << ch;
            }
        }
}

} // namespace
