/*
 * Tests the waveOut emulation behind platform/WaveOut.h, where each open is routed to whichever
 * device the test selected last. The choices are a null device that paces buffers in real time, a
 * WaveCapture that keeps the bytes at the test's pace, or the system's output, which is ALSA off
 * Windows. Recorder is passed as the callback instance and collects each message and returned
 * header under a lock while the test polls it. Headers owns one byte block split into WAVEHDRs and
 * drives prepare, write and unprepare. The fixture's TearDown selects the system device again, so
 * one test's routing does not carry into the next.
 */
#include "platform/WaveOut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "support/AudioFixtures.h"
#include "support/WaveCapture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Records what the device hands back, with the time of each return.
struct Recorder {
    // Guards all three vectors; tests take it before reading them directly.
    std::mutex lock;
    std::vector<uint32_t> messages;
    // times[i] is when returned[i] came back; only WOM_DONE adds to these two, so they stay the
    // same length.
    std::vector<WAVEHDR*> returned;
    std::vector<Clock::time_point> times;

    // instance is the Recorder address given to waveOutOpen, and for WOM_DONE param1 is the
    // finished header.
    static void Callback(HWAVEOUT, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t) {
        auto* self = reinterpret_cast<Recorder*>(instance);
        std::lock_guard guard(self->lock);
        self->messages.push_back(msg);
        if (msg == WOM_DONE) {
            self->returned.push_back(reinterpret_cast<WAVEHDR*>(param1));
            self->times.push_back(Clock::now());
        }
    }
    size_t Returned() {
        std::lock_guard guard(lock);
        return returned.size();
    }
    // Polls every millisecond until at least count headers are back; it gives up after limit, so a
    // stuck device fails the test instead of blocking it.
    bool WaitForReturns(size_t count, std::chrono::milliseconds limit = 5s) {
        const auto end = Clock::now() + limit;
        while (Returned() < count) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

// Headers over one block of bytes, split in equal parts.
struct Headers {
    std::vector<char> bytes;
    std::vector<WAVEHDR> headers;
    // Fills the block with a pattern that changes from byte to byte, so a byte comparison catches
    // bytes lost, repeated or reordered.
    Headers(size_t count, size_t length) : bytes(count * length), headers(count) {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 + i / 251);
        for (size_t i = 0; i < count; ++i) {
            // Header i covers bytes i*length up to (i+1)*length; for example, 5 headers of 800
            // share one 4000-byte block.
            headers[i].lpData = bytes.data() + i * length;
            headers[i].dwBufferLength = static_cast<uint32_t>(length);
        }
    }
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on after
    // such a failure.
    void PrepareAndWrite(HWAVEOUT device) {
        for (WAVEHDR& header : headers) {
            ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
            ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
        }
    }
    void Unprepare(HWAVEOUT device) {
        for (WAVEHDR& header : headers)
            EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    }
    // Header addresses in queue order, for comparison with Recorder::returned.
    std::vector<WAVEHDR*> InOrder() {
        std::vector<WAVEHDR*> order;
        for (WAVEHDR& header : headers)
            order.push_back(&header);
        return order;
    }
};

// Asks for the position in unit, but the device may answer in another unit, reported through
// answeredUnit; u.cb is read whatever came back, since the union's sample and millisecond fields
// share its storage.
uint32_t Position(HWAVEOUT device, uint32_t unit, uint32_t* answeredUnit = nullptr) {
    MMTIME time{};
    time.wType = unit;
    EXPECT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_NOERROR);
    if (answeredUnit)
        *answeredUnit = time.wType;
    return time.u.cb;
}

class WaveOutTest : public ::testing::Test {
  protected:
    void TearDown() override { WaveOutUseSystemDevice(); }

    // Opens the default device with recorder as the callback instance; after a failed open it
    // returns null instead of stopping the test.
    HWAVEOUT Open(const WAVEFORMATEX& format) {
        HWAVEOUT device = nullptr;
        EXPECT_EQ(waveOutOpen(&device, WAVE_DEFAULT_DEVICE, &format, Recorder::Callback,
                              reinterpret_cast<uintptr_t>(&recorder), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        return device;
    }

    Recorder recorder;
};

TEST_F(WaveOutTest, NullDevicePlaysInRealTimeAndReturnsBuffersInOrder) {
    WaveOutUseNullDevice();
    HWAVEOUT device = Open(PcmFormat(8000, 1, 16)); // 16000 bytes/s
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(WaveOutGetKind(device), WaveOutKind::Null);
    // 800 bytes at 16000 bytes/s is 50 ms, so buffer i must return no sooner than (i+1)*50 ms,
    // with 150 ms allowed for scheduling.
    Headers queue(5, 800); // 50 ms each
    const auto start = Clock::now();
    queue.PrepareAndWrite(device);
    ASSERT_TRUE(recorder.WaitForReturns(5));

    {
        std::lock_guard guard(recorder.lock);
        EXPECT_EQ(recorder.returned, queue.InOrder());
        for (size_t i = 0; i < 5; ++i) {
            const auto at = recorder.times[i] - start;
            EXPECT_GE(at, 50ms * (i + 1)) << "buffer " << i;
            EXPECT_LT(at, 50ms * (i + 1) + 150ms) << "buffer " << i;
            // A returned header stays prepared and is marked done.
            EXPECT_EQ(recorder.returned[i]->dwFlags, WHDR_PREPARED | WHDR_DONE);
        }
    }
    // 4000 bytes played is 2000 two-byte samples, and 4000/16000 s is 250 ms.
    EXPECT_EQ(Position(device, TIME_SAMPLES), 2000u);
    EXPECT_EQ(Position(device, TIME_BYTES), 4000u);
    EXPECT_EQ(Position(device, TIME_MS), 250u);
    queue.Unprepare(device);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    std::lock_guard guard(recorder.lock);
    // WOM_OPEN comes before, and WOM_CLOSE after, every WOM_DONE.
    EXPECT_EQ(recorder.messages.front(), WOM_OPEN);
    EXPECT_EQ(recorder.messages.back(), WOM_CLOSE);
}

TEST_F(WaveOutTest, PauseHoldsThePositionAndRestartGoesOn) {
    WaveOutUseNullDevice();
    HWAVEOUT device = Open(PcmFormat(44100, 2, 16));
    ASSERT_NE(device, nullptr);
    // 44100 frames of 4 bytes is 1 s per header, far longer than the test runs, so the queue is
    // still playing at the pause.
    Headers queue(2, 44100 * 4); // 2 s
    queue.PrepareAndWrite(device);
    std::this_thread::sleep_for(60ms);
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    const uint32_t held = Position(device, TIME_SAMPLES);
    // After about 60 ms of play, at least 50 ms' worth, 2205 frames, must have passed.
    EXPECT_GT(held, 44100u * 50 / 1000);
    std::this_thread::sleep_for(60ms);
    // While paused, the position does not move.
    EXPECT_EQ(Position(device, TIME_SAMPLES), held);
    const auto restarted = Clock::now();
    ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(60ms);
    const uint32_t later = Position(device, TIME_SAMPLES);
    // Bounded by the time that really passed: a loaded machine oversleeps.
    const auto slept =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted);
    EXPECT_GT(later, held + 44100u * 50 / 1000);
    // At most the frames of the measured sleep plus 5 ms; for example, a 60 ms sleep allows held +
    // 2866.
    EXPECT_LE(later, held + 44100u * static_cast<uint32_t>(slept.count() + 5) / 1000);
    // Reset hands both unfinished headers back, so they can be unprepared.
    EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    queue.Unprepare(device);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

// Reset on every device kind: what was queued is back before the call
// returns, in order; the position starts again from 0 and a pause is lifted.
TEST_F(WaveOutTest, ResetHandsBackEveryBufferBeforeItReturns) {
    // At Manual pace the capture plays nothing until told, so its queue stays put; the same
    // capture serves the whole loop.
    auto capture = std::make_shared<WaveCapture>(WaveCapture::Pace::Manual);
    fixtures::TempDir dir;
    struct Device {
        const char* name;
        std::function<void()> use;
        std::function<void()> play; // lets the device play after the reset
    };
    const Device devices[] = {
        {"null", [] { WaveOutUseNullDevice(); }, [] {}},
        {"capture", [&] { WaveOutUseCaptureDevice(capture); },
         [&] { capture->SetPace(WaveCapture::Pace::Instant); }},
#ifndef _WIN32
        {"alsa",
         [&] { WaveOutUseSystemDevice("file:FILE=" + dir.Path("reset.raw") + ",FORMAT=raw"); },
         [] {}},
#endif
    };
    for (const Device& d : devices) {
        SCOPED_TRACE(d.name);
        // A fresh Recorder for each device, so its counts start at zero.
        Recorder local;
        d.use();
        HWAVEOUT device = nullptr;
        const WAVEFORMATEX format = PcmFormat(8000, 2, 16);
        ASSERT_EQ(waveOutOpen(&device, 0, &format, Recorder::Callback,
                              reinterpret_cast<uintptr_t>(&local), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        // Paused first, so that nothing plays whatever the device's pace.
        ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
        // Six headers of 1600 bytes, 50 ms each at 32000 bytes/s.
        Headers queue(6, 1600);
        queue.PrepareAndWrite(device);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(local.Returned(), 0u);
        // While buffers are queued, closing the device and unpreparing a queued header are both
        // refused.
        EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
        EXPECT_EQ(waveOutUnprepareHeader(device, &queue.headers[5], sizeof(WAVEHDR)),
                  WAVERR_STILLPLAYING);

        ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
        {
            std::lock_guard guard(local.lock);
            // Reset has handed back all six headers, in order, by the time it returns.
            EXPECT_EQ(local.returned, queue.InOrder());
        }
        EXPECT_EQ(Position(device, TIME_BYTES), 0u);

        // Header 0 is still prepared after the reset; queuing it again makes seven returns in all.
        ASSERT_EQ(waveOutWrite(device, &queue.headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        d.play();
        EXPECT_TRUE(local.WaitForReturns(7));
        // The position counts from the reset, so only the 1600 bytes written again.
        EXPECT_EQ(Position(device, TIME_BYTES), 1600u);
        queue.Unprepare(device);
        EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    }
    // The capture saw a single reset, at byte offset 0, since nothing had played before it.
    EXPECT_EQ(capture->ResetOffsets(), std::vector<size_t>{0});
}

TEST_F(WaveOutTest, RefusesWhatItCannotPlay) {
    WaveOutUseNullDevice();
    struct Case {
        const char* name;
        WAVEFORMATEX format;
    };
    // Same layout as a valid PCM format with only the tag changed, so the tag alone decides this
    // refusal.
    WAVEFORMATEX floatFormat = PcmFormat(44100, 2, 16);
    floatFormat.wFormatTag = 3;
    const Case cases[] = {
        {"24-bit", PcmFormat(44100, 2, 24)},
        {"no channels", PcmFormat(44100, 0, 16)},
        {"nine channels", PcmFormat(44100, 9, 16)},
        {"rate 0", PcmFormat(0, 2, 16)},
        {"not PCM", floatFormat},
    };
    for (const Case& c : cases) {
        HWAVEOUT device = nullptr;
        EXPECT_EQ(waveOutOpen(&device, 0, &c.format, Recorder::Callback, 0, CALLBACK_FUNCTION),
                  WAVERR_BADFORMAT)
            << c.name;
        // A refused open leaves the handle null.
        EXPECT_EQ(device, nullptr);
    }
    const WAVEFORMATEX good = PcmFormat(8000, 2, 16);
    HWAVEOUT device = nullptr;
    // Device id 1 is refused.
    EXPECT_EQ(waveOutOpen(&device, 1, &good, Recorder::Callback, 0, CALLBACK_FUNCTION),
              MMSYSERR_BADDEVICEID);
    // CALLBACK_FUNCTION with a null callback is refused.
    EXPECT_EQ(waveOutOpen(&device, 0, &good, nullptr, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutReset(nullptr), MMSYSERR_INVALHANDLE);

    device = Open(good);
    ASSERT_NE(device, nullptr);
    // One 4-byte header, a single 16-bit stereo frame.
    Headers queue(1, 4);
    WAVEHDR& header = queue.headers[0];
    // Writing before preparing is refused.
    EXPECT_EQ(waveOutWrite(device, &header, sizeof header), WAVERR_UNPREPARED);
    header.dwBufferLength = 3; // a torn stereo frame
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    // Prepare accepts a length that is not a whole number of 4-byte frames, but write refuses it.
    EXPECT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_INVALPARAM);
    queue.Unprepare(device);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(WaveOutTest, CaptureKeepsWhatItPlaysAtTheTestsPace) {
    // This capture answers positions in TIME_BYTES whatever unit is asked for.
    auto capture = std::make_shared<WaveCapture>(WaveCapture::Pace::Manual, TIME_BYTES);
    WaveOutUseCaptureDevice(capture);
    HWAVEOUT device = Open(PcmFormat(8000, 1, 8));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(WaveOutGetKind(device), WaveOutKind::Custom);
    // Three headers of 100 one-byte samples.
    Headers queue(3, 100);
    queue.PrepareAndWrite(device);
    // 150 bytes finish header 0 and half of header 1, so one header is back and two are still
    // queued.
    capture->Play(150); // across the first header's end
    ASSERT_TRUE(recorder.WaitForReturns(1));
    uint32_t unit = 0;
    // In 8-bit mono bytes equal samples, so 150 comes back, but the unit reported is bytes.
    EXPECT_EQ(Position(device, TIME_SAMPLES, &unit), 150u);
    EXPECT_EQ(unit, TIME_BYTES);
    EXPECT_EQ(capture->GetCounts().Queued(), 2);

    capture->SetPace(WaveCapture::Pace::Instant);
    ASSERT_TRUE(recorder.WaitForReturns(3));
    // Instant pace plays the rest, and the capture then holds the whole block in order.
    EXPECT_EQ(capture->Bytes(), std::vector<uint8_t>(queue.bytes.begin(), queue.bytes.end()));
    queue.Unprepare(device);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    const WaveCapture::Counts counts = capture->GetCounts();
    EXPECT_EQ(counts.opens, 1);
    EXPECT_EQ(counts.closes, 1);
    EXPECT_EQ(counts.prepares, 3);
    EXPECT_EQ(counts.unprepares, 3);
    // 8-bit mono is one byte per frame.
    EXPECT_EQ(capture->Format().nBlockAlign, 1);
}

TEST_F(WaveOutTest, SystemDeviceFallsBackToNullWhenThePcmCannotOpen) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows a missing device is an error, not silence "
                    "(WaveOutTest.SystemDeviceWithoutADeviceFailsToOpen)";
#else
    // A PCM name that does not exist: the open still succeeds, on the null device.
    WaveOutUseSystemDevice("drelvox-no-such-pcm");
    HWAVEOUT device = Open(PcmFormat(44100, 2, 16));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(WaveOutGetKind(device), WaveOutKind::Null);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
#endif
}

// ALSA's file PCM stores what reaches it, so the ALSA path can be checked
// byte for byte on a machine without a sound card, for a stream longer and
// one shorter than the PCM's buffer. (It plays as fast as it is fed, so
// pacing is the null device's test.)
TEST_F(WaveOutTest, AlsaPcmReceivesEveryByteInOrder) {
#ifdef _WIN32
    GTEST_SKIP() << "plays into an ALSA file PCM, which is Linux's";
#else
    struct Case {
        size_t headers, length;
    };
    // The long and the short stream of the comment above: 36000 bytes in nine headers, and 400
    // bytes in one.
    for (const Case c : {Case{9, 4000}, Case{1, 400}}) {
        SCOPED_TRACE(c.headers);
        Recorder local;
        fixtures::TempDir dir;
        const std::string raw = dir.Path("played.raw");
        WaveOutUseSystemDevice("file:FILE=" + raw + ",FORMAT=raw");
        HWAVEOUT device = nullptr;
        const WAVEFORMATEX format = PcmFormat(22050, 2, 16);
        ASSERT_EQ(waveOutOpen(&device, 0, &format, Recorder::Callback,
                              reinterpret_cast<uintptr_t>(&local), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        // If the open fell back to another device kind, there is no file to check.
        if (WaveOutGetKind(device) != WaveOutKind::System) {
            waveOutClose(device);
            GTEST_SKIP() << "ALSA's file PCM is not available";
        }
        Headers queue(c.headers, c.length);
        queue.PrepareAndWrite(device);
        ASSERT_TRUE(local.WaitForReturns(c.headers));
        {
            std::lock_guard guard(local.lock);
            EXPECT_EQ(local.returned, queue.InOrder());
        }
        // All bytes of the case, for example 9*4000 = 36000 for the long one.
        EXPECT_EQ(Position(device, TIME_BYTES), c.headers * c.length);
        queue.Unprepare(device);
        EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);

        std::ifstream in(raw, std::ios::binary);
        const std::vector<char> written((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        // The raw file holds exactly the bytes played, in order.
        EXPECT_EQ(written, queue.bytes);
    }
#endif
}

} // namespace

#ifdef _WIN32
// Wine, like a machine without sound, has no wave-out device: the open fails
// with the system's code instead of playing silently, so the player reports
// its own failure.
TEST_F(WaveOutTest, SystemDeviceWithoutADeviceFailsToOpen) {
    WaveOutUseSystemDevice();
    HWAVEOUT device = nullptr;
    const WAVEFORMATEX format = PcmFormat(44100, 2, 16);
    // No callback is needed; success means this system has a device, and the test has nothing to
    // check.
    const MMRESULT opened = waveOutOpen(&device, 0, &format, nullptr, 0, CALLBACK_NULL);
    if (opened == MMSYSERR_NOERROR) {
        waveOutClose(device);
        GTEST_SKIP() << "this system has a wave-out device";
    }
    // A failed open leaves the handle null.
    EXPECT_EQ(device, nullptr);
}
#endif
