// A stop at any moment: every output format, stopped after 1 to 20 passes
// and at seeded random passes, leaves a file the reference tools read
// without error, holding what the encoder was given; a playback stopped at
// any moment hands every device buffer back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "control/CVarnelle.h"
#include "job/FormatTable.h"
#include "job/JobMessages.h"
#include "platform/CThread.h"
#include "platform/Messaging.h"
#include "platform/WaveFormat.h"
#include "platform/WaveOut.h"
#include "support/AudioFixtures.h"
#include "support/ControlHost.h"
#include "support/EncoderSettings.h"
#include "support/JobRig.h"
#include "support/WaveCapture.h"

namespace {

using fixtures::TempDir;

constexpr uint32_t kRate = 8000;       // every encoder takes 8 kHz mono
constexpr int32_t kChunk = 1024;       // frames the decoder gives per pass
constexpr double kInputSeconds = 10.0; // about 78 passes

// The reference tool for each output and the frames by which its decode may
// differ from what the encoder was given: a lossy codec's priming and the
// padding of its last frame.
struct Reader {
    const char* tool;
    int32_t slackFrames;
};

Reader ReaderFor(FormatId id) {
    switch (id) {
    case FormatId::Wav:
        return {"sox", 0};
    case FormatId::Ogg:
        return {"oggdec", 0};
    case FormatId::Aac:
        return {"faad", 3 * 1024};
    case FormatId::Mp3:
        return {"ffmpeg", 2 * 1152};
    case FormatId::Mp4:
        return {"ffmpeg", 3 * 1024};
    case FormatId::Amr:
        return {"ffmpeg", 160};
    case FormatId::Mmf:
        return {"ffmpeg", 0};
    case FormatId::Wma:
        return {"ffmpeg", 2 * 2048};
    case FormatId::Flac:
        return {"flac", 0};
    case FormatId::Opus:
        return {"ffmpeg", 0};
    }
    return {"ffmpeg", 0};
}

// Decodes `path` with the tool into a WAV; the length it gave in frames at
// kRate (the tool may decode at another rate, or to stereo), or -1 (with a
// test failure naming the tool's complaint) when it failed or said anything.
int64_t FramesReadBy(const char* tool, const std::string& path, const std::string& wav) {
    const std::string in = "'" + path + "'", out = "'" + wav + "'";
    const std::string tools = tool;
    std::string command;
    if (tools == "sox")
        command = "sox -V1 " + in + " -b 16 " + out;
    else if (tools == "oggdec")
        command = "oggdec -Q -o " + out + " " + in;
    else if (tools == "flac") // -d checks the MD5 of what it decodes too
        command = "flac -s -t " + in + " && flac -s -d -f -o " + out + " " + in;
    else if (tools == "faad")
        command = "faad -q -o " + out + " " + in;
    else
        command = "ffmpeg -nostdin -v error -y -i " + in + " -c:a pcm_s16le " + out;
    std::string said;
    const int status = fixtures::Run(command + " 2>&1", &said);
    // faad names its input on stderr whatever happens.
    if (status != 0 || (tools != "faad" && !said.empty())) {
        ADD_FAILURE() << tool << " exited " << status << ": " << said;
        return -1;
    }
    const fixtures::Audio decoded = fixtures::ReadWav(wav);
    if (decoded.rate <= 0)
        return -1;
    return static_cast<int64_t>(decoded.Frames()) * kRate / decoded.rate;
}

EncoderSettings EightKilohertzMono() {
    EncoderSettings settings = fixtures::EveryEncoderTakes();
    // ffmpeg reads SMAF wave data as 4-bit ADPCM only.
    settings.bADPCM = true;
    return settings;
}

// Converts the tone through the row's encoder on a worker, stopped after
// `passes` passes; false when the encoder did not open.
bool ConvertStopped(const FormatRow& row, const std::string& output, int passes) {
    static const jobrig::Channels tone = [] {
        const fixtures::Audio sine = fixtures::Sine(kRate, 1, 440, kInputSeconds);
        return jobrig::Channels{sine.samples};
    }();
    SinkRequest request = row.makeEncoder(output.c_str(), EightKilohertzMono());
    if (!request.open({PcmFormat(kRate, 1, 16)}))
        return false;
    jobrig::Recording recording;
    jobrig::Job job =
        jobrig::MakeJob(recording, tone, kRate, 10000, kRate, 1, std::move(request.sink));
    job.decoder->chunk = kChunk;
    // Posted during pass `passes`, read before the next one.
    job.decoder->onStep = [passes](int step) {
        if (step == passes - 1)
            platform::PostThreadMessage(platform::GetCurrentThreadId(), TM_STOP, 0, 0);
    };
    const jobrig::Outcome outcome = jobrig::RunJob(std::move(job.info), recording);
    EXPECT_EQ(recording.decoderSteps, passes);
    return outcome.done == std::vector<platform::LPARAM>{1};
}

TEST(CConverterStop, EveryOutputStoppedAtAnyPassIsAWholeFile) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const int totalPasses = static_cast<int>(kInputSeconds * kRate / kChunk);
    std::vector<int> stops;
    for (int passes = 1; passes <= 20; ++passes)
        stops.push_back(passes);
    const unsigned seed = 1812;
    std::mt19937 random(seed);
    for (int i = 0; i < 5; ++i)
        stops.push_back(std::uniform_int_distribution<int>(21, totalPasses - 1)(random));

    for (const FormatRow& row : Formats()) {
        if (!row.makeEncoder)
            continue;
        const Reader reader = ReaderFor(row.id);
        if (!fixtures::UseTools({reader.tool}))
            continue;
        const std::string output = dir.Path(std::string("out") + row.extensions[0]);
        for (const int passes : stops) {
            SCOPED_TRACE(std::string(row.name) + " stopped after " + std::to_string(passes) +
                         " passes (seed " + std::to_string(seed) + ")");
            ASSERT_TRUE(ConvertStopped(row, output, passes));
            const int64_t given = int64_t{passes} * kChunk;
            const int64_t read = FramesReadBy(reader.tool, output, dir.Path("decoded.wav"));
            EXPECT_GE(read, row.id == FormatId::Wav ? given : 1);
            EXPECT_LE(std::llabs(read - given), reader.slackFrames) << "read " << read;
        }
    }
}

// A playback stopped from the host at any moment, while the device plays
// at once or holds every buffer (so the player waits for room), gives back
// every buffer it wrote and unprepares every one it prepared.
TEST(CConverterStop, PlaybackStoppedAtAnyMomentReleasesEveryDeviceBuffer) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(44100, 2, 440, 3.0));
    const unsigned seed = 6012;
    std::mt19937 random(seed);
    for (const auto pace : {WaveCapture::Pace::Instant, WaveCapture::Pace::Manual}) {
        for (int i = 0; i < 12; ++i) {
            const int delayUs =
                i == 0 ? 0 : std::uniform_int_distribution<int>(0, i < 6 ? 2000 : 60000)(random);
            SCOPED_TRACE("pace " + std::to_string(static_cast<int>(pace)) + ", stop after " +
                         std::to_string(delayUs) + " us (seed " + std::to_string(seed) + ")");
            auto capture = std::make_shared<WaveCapture>(pace);
            WaveOutUseCaptureDevice(capture);
            {
                fixtures::ControlHost host;
                host.SetInput(input);
                ASSERT_EQ(host->PlayStart(), 1) << host.LastError();
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                host->PlayStop();
                ASSERT_TRUE(fixtures::PumpUntilNoWorkers());
            }
            const WaveCapture::Counts counts = capture->GetCounts();
            EXPECT_EQ(counts.Queued(), 0);
            EXPECT_EQ(counts.unprepares, counts.prepares);
            EXPECT_EQ(counts.closes, counts.opens);
            WaveOutUseSystemDevice();
        }
    }
}

} // namespace
