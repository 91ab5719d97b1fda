/*
 * Exercises CPlayer by wiring a source block, either a ScriptedSource or a CDecWav decoder, to the
 * player through shared SBuffers inside a Rig. The player writes to whichever wave-out device the
 * test installs: a WaveCapture, the null device or, after TearDown, the system device again. Tests
 * either run the system whole with Execute, on this thread or on another through std::async, or
 * step it with Start, Pass and Finish so that pre-roll, flushes and stops can be observed between
 * passes. Expected device bytes are rebuilt from FloatToPcm8 and FloatToPcm16, interleaved left
 * then right, with 16-bit values little-endian.
 */
#include "playback/CPlayer.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "decoders/CDecWav.h"
#include "engine/Result.h"
#include "engine/SampleMath.h"
#include "framework/BlockSteps.h"
#include "framework/SSystem.h"
#include "support/AudioFixtures.h"
#include "support/WaveCapture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Samples = std::vector<float>;
using Bytes = std::vector<uint8_t>;

// The device bytes the conversion rules give for planar input.
Bytes Expected(const Samples& left, const Samples& right, int bits) {
    // Each frame gives left then right, and right only when it is non-empty, so a non-empty right
    // must be at least as long as left.
    Bytes out;
    auto put = [&](float x) {
        if (bits == 8) {
            out.push_back(FloatToPcm8(x));
            return;
        }
        // The cast keeps the two's-complement bits, so -128 is pushed as 0x80 then 0xFF.
        const auto v = static_cast<uint16_t>(FloatToPcm16(x));
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    for (size_t i = 0; i < left.size(); ++i) {
        put(left[i]);
        if (!right.empty())
            put(right[i]);
    }
    return out;
}

// `chunks` runs of `chunk` frames, each run holding one value of its own.
Samples Steps(int chunks, int chunk, float first) {
    Samples out;
    for (int c = 0; c < chunks; ++c)
        out.insert(out.end(), static_cast<size_t>(chunk), first + static_cast<float>(c) / 64.0f);
    return out;
}

// Half-open range [from, to); to must not pass in.size().
Samples Slice(const Samples& in, size_t from, size_t to) {
    return Samples(in.begin() + static_cast<long>(from), in.begin() + static_cast<long>(to));
}

// Produces scripted samples, at most `chunk` frames per pass. Jump() puts
// other data in place of what is left, as a seek does.
class ScriptedSource : public SBlock {
  public:
    ScriptedSource(Samples left, Samples right, int32_t chunk)
        : left(std::move(left)), right(std::move(right)), chunk(chunk) {}

    // Both channels are replaced together and the position goes back to 0, so the next Process
    // reads from the start of the new data.
    void Jump(Samples nextLeft, Samples nextRight) {
        left = std::move(nextLeft);
        right = std::move(nextRight);
        at = 0;
    }
    void Reset() override {
        steps::PrepareOutputs(*this, out.IsStereo());
        state = ResetDone;
    }
    void Process() override {
        // Only left decides how much is left, so right must be at least as long whenever out.right
        // is connected.
        const auto remaining = static_cast<int32_t>(left.size() - at);
        if (remaining < 1) {
            steps::FinishProducer(*this);
            return;
        }
        // With chunk 100, 250 frames remaining and 4096 wanted, n is 100; the third such pass
        // gives the last 50.
        const int32_t n = std::min({chunk, remaining, steps::FramesWanted(out)});
        // When the output has no room, nothing is produced and at stays put until a later pass.
        if (n < 1)
            return;
        steps::Produce(out.left, n, [&](int32_t i) { return left[at + i]; });
        if (out.right)
            steps::Produce(out.right, n, [&](int32_t i) { return right[at + i]; });
        // The position moves only after both channels are written, so right reads the same indices
        // as left.
        at += static_cast<size_t>(n);
    }

  private:
    Samples left, right;
    int32_t chunk;
    // Index of the next frame in both left and right.
    size_t at = 0;
};

// source -> player in a system that the test drives pass by pass, or runs
// whole on another thread. The player is opened before the reset.
class Rig {
  public:
    // Open runs before any reset and its result is only stored, so each test checks opened itself;
    // the 4096-frame buffers are shared by the source's outputs and the player's inputs, and a
    // right buffer exists only for two channels.
    template <class Source> Rig(std::unique_ptr<Source> made, const WAVEFORMATEX& format) {
        auto owned = std::make_unique<CPlayer>(nullptr);
        player = owned.get();
        opened = player->Open(format);
        auto left = std::make_unique<SBuffer>(4096);
        made->out.left = player->in.left = left.get();
        system.AddBuffer(std::move(left));
        if (format.nChannels == 2) {
            auto right = std::make_unique<SBuffer>(4096);
            made->out.right = player->in.right = right.get();
            system.AddBuffer(std::move(right));
        }
        // Raw pointers are taken before ownership moves into system; they remain usable for as
        // long as the Rig lives.
        source = made.get();
        system.AddBlock(std::move(made));
        system.AddBlock(std::move(owned));
    }

    // Start must come before the first Pass when stepping; Execute runs the whole system instead.
    void Start() { system.Reset(); }
    bool Pass() { return system.RunPass(); } // false once the player is done
    void RunToEnd() {
        while (Pass()) {
        }
    }
    void Finish() { system.Finish(); }
    void Execute() { system.Execute(); }

    CPlayer* player = nullptr;
    SBlock* source = nullptr;
    bool opened = false;

  private:
    // The using-declaration republishes SSystem::RunPass as public, so Pass can step one pass at a
    // time.
    struct SteppedSystem : SSystem {
        using SSystem::RunPass;
    } system;
};

std::unique_ptr<ScriptedSource> Script(Samples left, Samples right, int32_t chunk) {
    return std::make_unique<ScriptedSource>(std::move(left), std::move(right), chunk);
}

// Skips a 44-byte header and assumes the written file has no chunks between it and the sample
// data.
Bytes FileData(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Bytes(file.begin() + 44, file.end()); // canonical header
}

// EXPECT rather than ASSERT, so a failed Open is reported and the decoder is still returned.
std::unique_ptr<CDecWav> OpenWav(const std::string& path) {
    auto decoder = std::make_unique<CDecWav>(path.c_str());
    EXPECT_TRUE(decoder->Open()) << path;
    return decoder;
}

// Polls every millisecond; it returns false once limit has passed, and callers assert on that.
template <class Predicate> bool WaitFor(Predicate ready, std::chrono::milliseconds limit = 5s) {
    const auto end = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

#ifndef _WIN32
// User plus system CPU seconds for the whole process, worker threads included.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
#endif

class CPlayerTest : public ::testing::Test {
  protected:
    // Puts the system device back so that a capture or null device does not carry into the next
    // test.
    void TearDown() override { WaveOutUseSystemDevice(); }

    // The capture is shared so the test can read its bytes and counts after the player has
    // released it.
    std::shared_ptr<WaveCapture> UseCapture(WaveCapture::Options options = {}) {
        auto capture = std::make_shared<WaveCapture>(std::move(options));
        WaveOutUseCaptureDevice(capture);
        return capture;
    }

    // Every prepared header was unprepared, everything written came back.
    static void ExpectAllReleased(const WaveCapture& capture) {
        const WaveCapture::Counts counts = capture.GetCounts();
        EXPECT_EQ(counts.unprepares, counts.prepares);
        EXPECT_EQ(counts.returned, counts.writes);
    }
};

TEST_F(CPlayerTest, PlaysWavFilesByteExact) {
    struct Case {
        int bits, channels, deviceBits;
    };
    // The 24- and 32-bit files are expected to reach the device as 16-bit samples.
    const Case cases[] = {{16, 2, 16}, {16, 1, 16}, {8, 2, 8}, {8, 1, 8}, {24, 2, 16}, {32, 1, 16}};
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + "-bit, channels " + std::to_string(c.channels));
        fixtures::Audio audio = fixtures::Sine(11025, c.channels, 441, 2.5, 0.9, 100);
        audio.bits = c.bits;
        // Full scale in both directions checks the ends of the conversion range.
        audio.samples[0] = 1.0f; // both ends of the scale
        audio.samples[1] = -1.0f;
        const std::string path = dir.Path("in.wav");
        fixtures::WriteWav(path, audio);
        // 8 and 16 bits come back as the file holds them; wider samples
        // through the 16-bit rule.
        Bytes expected = FileData(path);
        // For wider files, the decoded floats are passed through the 16-bit rule instead of
        // reusing the raw file bytes.
        if (c.bits != c.deviceBits) {
            const fixtures::Audio decoded = fixtures::ReadWav(path);
            const Samples right = c.channels == 2 ? decoded.Channel(1) : Samples{};
            expected = Expected(decoded.Channel(0), right, c.deviceBits);
        }

        // The capture must be installed before the Rig opens the player, or the player would use
        // another device.
        auto capture = UseCapture();
        Rig rig(OpenWav(path),
                PcmFormat(11025, static_cast<uint16_t>(c.channels), static_cast<uint16_t>(c.bits)));
        ASSERT_TRUE(rig.opened);
        rig.Execute();

        EXPECT_EQ(capture->Bytes(), expected);
        const WAVEFORMATEX played = capture->Format();
        EXPECT_EQ(played.wBitsPerSample, c.deviceBits);
        EXPECT_EQ(played.nChannels, c.channels);
        EXPECT_EQ(played.nSamplesPerSec, 11025u);
        // The rate follows the device bits: 24-bit stereo gives 11025 * 2 * 16 / 8 = 44100.
        EXPECT_EQ(rig.player->Format().nAvgBytesPerSec, 11025u * c.channels * c.deviceBits / 8);
        ExpectAllReleased(*capture);
    }
}

TEST_F(CPlayerTest, ConvertsSamplesByTheIntegerRules) {
    const Samples left = {1.0f,  -1.0f,        0.0f,          1.5f,       -1.5f,      0.5f,
                          -0.5f, 1.0f / 65536, -1.0f / 65536, 1.0f / 256, -1.0f / 256};
    // For example, 0.5 gives 16384 and -1/65536 gives 0; 1.5 and -1.5 clip to 32767 and -32768.
    const std::vector<int> as16 = {32767, -32768, 0, 32767, -32768, 16384, -16384, 1, 0, 128, -128};
    // 8-bit samples are offset by 128: 0 gives 128, 0.5 gives 192, 1/256 gives 129.
    const std::vector<int> as8 = {255, 0, 128, 255, 0, 192, 64, 128, 128, 129, 128};
    // Right is left reversed, so frame i pairs values[i] with values[size - 1 - i].
    const Samples right(left.rbegin(), left.rend());

    for (int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        const std::vector<int>& values = bits == 16 ? as16 : as8;
        Bytes expected;
        for (size_t i = 0; i < values.size(); ++i) {
            for (int v : {values[i], values[values.size() - 1 - i]}) {
                // The 8-bit values fit in one byte; 16-bit values are pushed low byte first.
                expected.push_back(static_cast<uint8_t>(v & 0xFF));
                if (bits == 16)
                    expected.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
            }
        }
        auto capture = UseCapture();
        // A chunk of 64 frames covers all 11 frames in one pass.
        Rig rig(Script(left, right, 64), PcmFormat(8000, 2, static_cast<uint16_t>(bits)));
        ASSERT_TRUE(rig.opened);
        rig.Execute();
        EXPECT_EQ(capture->Bytes(), expected);
    }
}

// Three buffers are held back; the fourth step writes all four. A stream
// that ends sooner is written by Finish().
TEST_F(CPlayerTest, PreRollHoldsBuffersUntilTheFourthStepOrFinish) {
    struct Case {
        int chunks;
        std::vector<int> writesAfterPass;
    };
    // With 100-frame chunks each pass makes one buffer. Six chunks give no writes for three
    // passes, four on the fourth, then one per pass, and none on the seventh; three chunks leave
    // the fourth pass with nothing to write.
    const Case cases[] = {{3, {0, 0, 0, 0}}, {6, {0, 0, 0, 4, 5, 6, 6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunks);
        const Samples left = Steps(c.chunks, 100, 0.1f);
        auto capture = UseCapture();
        Rig rig(Script(left, {}, 100), PcmFormat(8000, 1, 16));
        ASSERT_TRUE(rig.opened);
        rig.Start();
        for (int expectedWrites : c.writesAfterPass) {
            rig.Pass();
            EXPECT_EQ(capture->GetCounts().writes, expectedWrites);
        }
        // After the listed passes the player reports that it is done.
        EXPECT_FALSE(rig.Pass()) << "the player should have finished";
        rig.Finish();
        // Each chunk is written exactly once, including those that Finish released from the
        // pre-roll.
        EXPECT_EQ(capture->GetCounts().writes, c.chunks);
        EXPECT_EQ(capture->Bytes(), Expected(left, {}, 16));
    }
}

TEST_F(CPlayerTest, StopWithEightBuffersQueuedReturnsThemAndFinishDoesNotWait) {
    fixtures::TempDir dir;
    const std::string path = dir.Path("long.wav");
    fixtures::Audio audio = fixtures::Sine(44100, 2, 440, 3.0);
    audio.bits = 16;
    fixtures::WriteWav(path, audio);
    // Nothing plays unless the test says so: the queue stays full.
    auto capture = UseCapture();
    // Under manual pace nothing is played or returned, so buffers stay queued.
    capture->SetPace(WaveCapture::Pace::Manual);
    Rig rig(OpenWav(path), PcmFormat(44100, 2, 16));
    ASSERT_TRUE(rig.opened);
    auto job = std::async(std::launch::async, [&] { rig.Execute(); });
    ASSERT_TRUE(WaitFor([&] { return rig.player->QueuedCount() == 8; }));

    const auto before = Clock::now();
    rig.player->Stop();
    const auto took = Clock::now() - before;
    EXPECT_EQ(rig.player->QueuedCount(), 0);
    EXPECT_EQ(capture->GetCounts().returned, 8);
    // A single device reset at byte offset 0, because nothing had been played yet.
    EXPECT_EQ(capture->ResetOffsets(), std::vector<size_t>{0});
    EXPECT_LT(took, 20ms);

    // The rest of the file is dropped without waiting, and Finish() has
    // nothing left to wait for.
    if (job.wait_for(2s) != std::future_status::ready) {
        capture->SetPace(WaveCapture::Pace::Instant); // let the job end
        job.wait();
        FAIL() << "the job waited for the device after the stop";
    }
    EXPECT_FALSE(rig.player->IsActive());
    // No bytes were played before the stop, so the capture holds none.
    EXPECT_TRUE(capture->Bytes().empty());
    // Still eight: nothing more was written after the stop.
    EXPECT_EQ(capture->GetCounts().writes, 8);
    ExpectAllReleased(*capture);
}

TEST_F(CPlayerTest, ElapsedTimeInWhicheverUnitTheDeviceReports) {
    for (uint32_t unit : {0u, TIME_BYTES, TIME_MS}) {
        SCOPED_TRACE(unit);
        auto capture = std::make_shared<WaveCapture>(WaveCapture::Pace::Manual, unit);
        WaveOutUseCaptureDevice(capture);
        // 16-bit stereo at 8000 Hz: 4 bytes a frame, 32000 bytes a second.
        Rig rig(Script(Steps(4, 1000, 0.1f), Steps(4, 1000, -0.1f), 1000), PcmFormat(8000, 2, 16));
        ASSERT_TRUE(rig.opened);
        rig.Start();
        for (int pass = 0; pass < 4; ++pass)
            rig.Pass();
        EXPECT_EQ(rig.player->GetElapsedTime(), 0);
        capture->Play(1234 * 4);
        // 1234 frames are 4936 bytes, and 4936 / 32000 s is 154.25 ms, reported as 154.
        EXPECT_EQ(rig.player->GetElapsedTime(), 154); // 154.25 ms
        capture->Play(2766 * 4);
        // 1234 + 2766 = 4000 frames, which is half a second.
        EXPECT_EQ(rig.player->GetElapsedTime(), 500);
        rig.player->FlushDevice();
        // A flush restarts the count at zero.
        EXPECT_EQ(rig.player->GetElapsedTime(), 0);
        rig.RunToEnd();
        rig.Finish();
    }
}

// The converter flushes after a seek: what was queued is dropped, the count
// restarts, and the new data is written at once, with no new pre-roll.
TEST_F(CPlayerTest, FlushDropsTheQueueAndPlaysTheNewDataAtOnce) {
    const Samples before = Steps(8, 500, 0.1f);
    const Samples after = Steps(3, 500, -0.4f);
    auto capture = UseCapture();
    capture->SetPace(WaveCapture::Pace::Manual);
    Rig rig(Script(before, {}, 500), PcmFormat(8000, 1, 16));
    ASSERT_TRUE(rig.opened);
    rig.Start();
    // Six 500-frame buffers are queued and, under manual pace, none has come back.
    for (int pass = 0; pass < 6; ++pass)
        rig.Pass();
    ASSERT_EQ(rig.player->QueuedCount(), 6);
    // 1500 bytes play all of the first 1000-byte buffer and half of the second.
    capture->Play(750 * 2);

    static_cast<ScriptedSource*>(rig.source)->Jump(after, {});
    rig.player->FlushDevice();
    EXPECT_EQ(rig.player->QueuedCount(), 0);
    EXPECT_EQ(capture->GetCounts().returned, 6);
    // The reset offset records what had been played at the flush: 750 frames of 2 bytes.
    EXPECT_EQ(capture->ResetOffsets(), std::vector<size_t>{750 * 2});
    EXPECT_EQ(rig.player->GetElapsedTime(), 0);

    rig.Pass();
    // Six writes before the flush plus one at once on the next pass: no pre-roll hold.
    EXPECT_EQ(capture->GetCounts().writes, 7);
    capture->SetPace(WaveCapture::Pace::Instant);
    rig.RunToEnd();
    rig.Finish();
    // Only what was played before the flush, then all of the new data, reaches the capture.
    Bytes expected = Expected(Slice(before, 0, 750), {}, 16);
    const Bytes resumed = Expected(after, {}, 16);
    expected.insert(expected.end(), resumed.begin(), resumed.end());
    EXPECT_EQ(capture->Bytes(), expected);
    ExpectAllReleased(*capture);
}

// A seek right after the start, while the first buffers are still held
// back: they belong to the old position and are never heard.
TEST_F(CPlayerTest, FlushDuringThePreRollDropsTheHeldBuffers) {
    const Samples before = Steps(8, 500, 0.1f);
    const Samples after = Steps(3, 500, -0.4f);
    auto capture = UseCapture();
    Rig rig(Script(before, {}, 500), PcmFormat(8000, 1, 16));
    ASSERT_TRUE(rig.opened);
    rig.Start();
    rig.Pass();
    rig.Pass();
    // Both buffers made so far are still held in the pre-roll.
    ASSERT_EQ(capture->GetCounts().writes, 0);

    static_cast<ScriptedSource*>(rig.source)->Jump(after, {});
    rig.player->FlushDevice();
    rig.RunToEnd();
    rig.Finish();
    // None of the held buffers from before the seek are heard.
    EXPECT_EQ(capture->Bytes(), Expected(after, {}, 16));
    ExpectAllReleased(*capture);
}

// A buffer the device refuses is not heard and is released like the others.
TEST_F(CPlayerTest, FailedDeviceCallsDropOnlyTheirBuffer) {
    struct Case {
        const char* name;
        std::set<int> failingPrepares, failingWrites;
        int droppedChunk;
    };
    // Each case pairs a failing call number with droppedChunk, so {1} drops the second 100-frame
    // buffer while it is still held in the pre-roll.
    const Case cases[] = {
        {"write during the pre-roll", {}, {1}, 1},
        {"write after the start", {}, {5}, 5},
        {"prepare", {2}, {}, 2},
    };
    const int chunk = 100;
    const Samples left = Steps(8, chunk, 0.05f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveCapture::Options options;
        options.failingPrepares = c.failingPrepares;
        options.failingWrites = c.failingWrites;
        auto capture = UseCapture(options);
        Rig rig(Script(left, {}, chunk), PcmFormat(8000, 1, 16));
        ASSERT_TRUE(rig.opened);
        rig.Execute();

        // For droppedChunk 5 the expected audio is frames 0 to 499 followed by 600 to 799.
        Samples heard = Slice(left, 0, static_cast<size_t>(c.droppedChunk * chunk));
        const auto restStart = static_cast<size_t>((c.droppedChunk + 1) * chunk);
        const Samples rest = Slice(left, restStart, left.size());
        heard.insert(heard.end(), rest.begin(), rest.end());
        EXPECT_EQ(capture->Bytes(), Expected(heard, {}, 16));
        EXPECT_EQ(rig.player->QueuedCount(), 0);
        ExpectAllReleased(*capture);
    }
}

TEST_F(CPlayerTest, OpenReportsCode23WhenTheDeviceCannotOpen) {
    UseCapture();
    const Samples left = Steps(6, 100, 0.2f);
    // Open is expected to fail here; the Rig is still built with its buffers and blocks.
    Rig rig(Script(left, {}, 100), PcmFormat(0, 1, 16)); // a rate of 0 cannot be played
    EXPECT_FALSE(rig.opened);
    EXPECT_STREQ(ResultMessage(rig.player->OpenStatus().code),
                 "Unable to initialize wave-out system:\n");
    EXPECT_FALSE(rig.player->IsActive());
    // Run anyway: the input is dropped, nothing waits.
    rig.Execute();
    EXPECT_EQ(rig.player->GetElapsedTime(), 0);
}

TEST_F(CPlayerTest, OpensASynchronousDeviceOnTheSecondTry) {
    WaveCapture::Options options;
    options.syncOnly = true;
    auto capture = UseCapture(options);
    CPlayer player(nullptr);
    const WAVEFORMATEX format = PcmFormat(22050, 2, 16);
    EXPECT_TRUE(player.Open(format));
    EXPECT_STREQ(ResultMessage(player.OpenStatus().code), "Operation completed successfully.");
    EXPECT_EQ(capture->GetCounts().opens, 1);
}

TEST_F(CPlayerTest, NullDevicePlaysTwoSecondsInTwoSecondsAtLowCpu) {
#ifdef _WIN32
    GTEST_SKIP() << "reads the process's CPU time with getrusage";
#else
    fixtures::TempDir dir;
    const std::string path = dir.Path("two.wav");
    fixtures::Audio audio = fixtures::Sine(44100, 2, 440, 2.0);
    audio.bits = 16;
    fixtures::WriteWav(path, audio);
    WaveOutUseNullDevice();

    Rig rig(OpenWav(path), PcmFormat(44100, 2, 16));
    ASSERT_TRUE(rig.opened);
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    rig.Execute();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    std::printf("2 s on the null device: wall %.3f s, CPU %.3f s (%.2f%% of wall)\n", wall, cpu,
                100.0 * cpu / wall);
    RecordProperty("cpu_percent_of_wall", std::to_string(100.0 * cpu / wall));
    // A wall time near 2 s shows the null device paces playback in real time.
    EXPECT_NEAR(wall, 2.0, 0.2);
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's bookkeeping on every access says nothing about ours.
    EXPECT_LT(cpu, 0.05 * wall);
#endif
#endif
}

TEST_F(CPlayerTest, StopOnTheNullDeviceSilencesWithin20ms) {
    WaveOutUseNullDevice();
    // 40 runs of 4410 frames at 44100 Hz are 4 s of audio, far longer than the test lasts.
    Rig rig(Script(Steps(40, 4410, 0.1f), {}, 4410), PcmFormat(44100, 1, 16)); // 4 s
    ASSERT_TRUE(rig.opened);
    auto job = std::async(std::launch::async, [&] { rig.Execute(); });
    // By 150 ms playback has started and, per the next check, eight buffers are queued.
    ASSERT_TRUE(WaitFor([&] { return rig.player->GetElapsedTime() >= 150; }));
    EXPECT_EQ(rig.player->QueuedCount(), 8);

    const auto before = Clock::now();
    rig.player->Stop();
    const auto took = Clock::now() - before;
    EXPECT_LT(took, 20ms);
    EXPECT_EQ(rig.player->QueuedCount(), 0);
    EXPECT_EQ(rig.player->GetElapsedTime(), 0);
    // After the stop the job must end without playing out the rest of its input.
    EXPECT_EQ(job.wait_for(1s), std::future_status::ready);
}

// Three threads at once: the worker's steps and flushes, the host's
// position queries and stop, the device's callbacks.
TEST_F(CPlayerTest, FlushesAndStopWhileStepsRun) {
    WaveOutUseNullDevice();
    // 500 steps of 441 frames at 44100 Hz are 10 ms each, 5 s in all.
    Rig rig(Script(Steps(500, 441, 0.1f), {}, 441), PcmFormat(44100, 1, 16)); // 5 s, 10 ms steps
    ASSERT_TRUE(rig.opened);
    // Atomic because the job thread writes it and the test thread reads it.
    std::atomic<int> flushes{0};
    auto job = std::async(std::launch::async, [&] {
        rig.Start();
        for (int pass = 1; rig.Pass(); ++pass) {
            // Every 30th pass flushes, which resets elapsed time, while the host keeps reading it.
            if (pass % 30 == 0) {
                rig.player->FlushDevice();
                ++flushes;
            }
        }
        rig.Finish();
    });
    const auto stopAt = Clock::now() + 400ms;
    while (Clock::now() < stopAt) {
        const int32_t elapsed = rig.player->GetElapsedTime();
        EXPECT_GE(elapsed, 0);
        // Elapsed time may never exceed the 400 ms the host has waited, even across flushes.
        EXPECT_LE(elapsed, 400);
        std::this_thread::sleep_for(2ms);
    }
    rig.player->Stop();
    EXPECT_EQ(job.wait_for(1s), std::future_status::ready);
    EXPECT_GE(flushes.load(), 1);
    EXPECT_EQ(rig.player->QueuedCount(), 0);
}

} // namespace
