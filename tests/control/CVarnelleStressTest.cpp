// Many jobs on two objects of one thread, started, adjusted, cancelled and
// abandoned (object destroyed mid-job) at random moments. Run under the
// sanitizer builds, this is the check that no worker touches freed state and
// that every job ends exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "encoders/CEncWma.h"
#include "job/FormatTable.h"
#include "platform/WaveOut.h"
#include "support/AudioFixtures.h"
#include "support/ControlHost.h"
#include "support/EncoderSettings.h"

namespace {

using fixtures::ControlHost;

// One object and what its sink has seen of its current job.
struct Slot {
    std::unique_ptr<ControlHost> host;
    bool active = false;    // a begin event came and neither its end nor a stop yet
    std::string outputStem; // this object's output files, by extension
};

// Each begin must be settled by exactly one end, cancel or abandon. Every path that counts one of
// those clears the slot's active flag, so a second count for the same job cannot happen.
struct Tally {
    int begins = 0, ends = 0, cancelled = 0, abandoned = 0;
};

// The seed is fixed, so a failing run can be replayed. The seed is printed with the final
// assertions.
TEST(CVarnelleStress, JobsStartedCancelledAndAbandonedAtRandomEachEndOnce) {
    WaveOutUseNullDevice();
    fixtures::TempDir dir;
    const std::string shortInput = dir.Path("short.wav");
    const std::string longInput = dir.Path("long.wav");
    fixtures::WriteWav(shortInput, fixtures::Sine(8000, 1, 440, 0.1));
    fixtures::WriteWav(longInput, fixtures::Sine(44100, 2, 440, 2.0));

    const unsigned seed = 20240611;
    std::mt19937 random(seed);
    // Draws 0..99 and compares the result with percent. For example, chance(3) is true only for
    // draws 0, 1 and 2, which is three draws in a hundred.
    auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    Tally tally;
    std::array<Slot, 2> slots;

    // The stop is counted only while a begin is outstanding. A stop on an idle object, or after
    // the job's end, counts nothing. Clearing active also means that an end event arriving after
    // this stop fails the sink's expectation, so a cancelled job must raise no end.
    auto cancel = [&](Slot& slot) {
        if (chance(50))
            slot.host->control->CancelConversion();
        else
            slot.host->control->PlayStop();
        if (slot.active) {
            slot.active = false;
            ++tally.cancelled;
        }
    };
    // Each object writes files of its own: an abandoned job may still hold
    // its output, and a second job onto that file would be refused.
    int objects = 0;
    // The sink captures slot, tally and the lambdas by reference. All of them outlive the host,
    // because the hosts are reset before the test body returns.
    auto create = [&](Slot& slot, int index) {
        slot.host = std::make_unique<ControlHost>();
        slot.active = false;
        // objects++ gives every host a fresh stem. For example, out0-0 and out1-1 come first, and
        // a replacement in slot 0 then gets out0-2.
        slot.outputStem = dir.Path("out" + std::to_string(index) + "-" + std::to_string(objects++));
        ControlHost& host = *slot.host;
        host.SetOutput(slot.outputStem + ".wav");
        host.sink.onEvent = [&](const fixtures::ReceivedEvent& e) {
            switch (e.id) {
            case DISPID_OnConvertBegin:
            case DISPID_OnPlayBegin:
                ++tally.begins;
                slot.active = true;
                break;
            case DISPID_OnConvertEnd:
            case DISPID_OnPlayEnd:
                EXPECT_TRUE(slot.active) << "an end event without its job";
                ++tally.ends;
                slot.active = false;
                break;
            // Progress and position reports land here. About 3 in 100 of them stop the job from
            // inside the report.
            default: // a stop from inside a report, now and then
                if (chance(3))
                    cancel(slot);
            }
        };
    };
    for (int i = 0; i < 2; ++i)
        create(slots[i], i);

    // Begins are counted only by the sinks. The loop therefore ends once 200 jobs have actually
    // started, however many iterations that takes.
    while (tally.begins < 200) {
        // The draws 0..99 split as follows: 40 start a job, 12 stop it, 12 adjust properties, 3
        // replace the object and 33 pump messages.
        const int index = std::uniform_int_distribution<int>(0, 1)(random);
        Slot& slot = slots[index];
        CVarnelle& control = *slot.host->control;
        const int action = std::uniform_int_distribution<int>(0, 99)(random);
        if (action < 40) {
            slot.host->SetInput(chance(60) ? shortInput : longInput);
            // kind 0 is WAV, 1 is MP3, 2 is Ogg and 3 is playback. Kinds 0 and 3 both write a .wav
            // name.
            const int kind = std::uniform_int_distribution<int>(0, 3)(random);
            slot.host->SetOutput(slot.outputStem + (kind == 1   ? ".mp3"
                                                    : kind == 2 ? ".ogg"
                                                                : ".wav"));
            VARIANT_BOOL started = 0;
            switch (kind) {
            case 0:
                started = control.ConvertToWav(22050, 1, 16);
                break;
            case 1:
                started = control.ConvertToMp3(22050, 2, 64, 0);
                break;
            case 2:
                started = control.ConvertToOgg(11025, 1, 10);
                break;
            default:
                // Long files play in real time: stop those soon.
                slot.host->SetInput(shortInput);
                started = control.PlayStart();
            }
            // Starting while the object is busy also returns 1 without starting anything. So this
            // holds whatever the slot is already doing.
            EXPECT_EQ(started, 1) << slot.host->LastError();
        } else if (action < 52) {
            cancel(slot);
        } else if (action < 64) {
            // These values deliberately include ones outside the kept ranges. The volume goes up
            // to 600, and the selection end may fall before its begin while a job runs.
            control.put_VolumePercent(std::uniform_int_distribution<LONG>(0, 600)(random));
            control.put_SelectionBegin(std::uniform_int_distribution<LONG>(0, 50)(random));
            control.put_SelectionEnd(std::uniform_int_distribution<LONG>(0, 1500)(random));
            control.SetPlayPosition(std::uniform_int_distribution<LONG>(0, 100)(random));
            // The returned position is ignored; only the call during a running job is exercised.
            control.GetPlayPosition();
        } else if (action < 67) {
            // An abandoned job is counted only if its begin is still outstanding.
            if (slot.active)
                ++tally.abandoned;
            create(slot, index); // the old object goes while its job may run
        } else {
            // Events reach the sinks only while this thread dispatches, for 0 to 4 ms here.
            platform::WaitAndDispatch(std::uniform_int_distribution<uint32_t>(0, 4)(random));
        }
    }
    // Stopping every job still outstanding lets the tally balance.
    for (Slot& slot : slots)
        if (slot.active)
            cancel(slot);
    // This also waits for the workers of abandoned objects, which run on without an owner.
    ASSERT_TRUE(fixtures::PumpUntilNoWorkers()) << "seed " << seed;
    EXPECT_EQ(tally.ends + tally.cancelled + tally.abandoned, tally.begins) << "seed " << seed;
    // These three checks hold for this seed: each way a job can end occurs at least once.
    EXPECT_GT(tally.ends, 0);
    EXPECT_GT(tally.cancelled, 0);
    EXPECT_GT(tally.abandoned, 0);
    // The hosts are destroyed while everything their sinks refer to is still alive.
    for (Slot& slot : slots)
        slot.host.reset();
    WaveOutUseSystemDevice();
}

} // namespace

namespace {

// Start/cancel cycles over eight objects, two on each of four host threads,
// every output format and playback, objects destroyed mid-job now and then.
// DRELVOX_STRESS_CYCLES sets the number of cycles (scripts/stress runs
// 1000 under each sanitizer build); the default keeps the suite quick.
TEST(CVarnelleStress, CyclesOnFourHostThreadsEachEndWithinTheirBound) {
    WaveOutUseNullDevice();
    fixtures::TempDir dir;
    const std::string shortInput = dir.Path("short.wav");
    const std::string longInput = dir.Path("long.wav");
    // The short input is 0.3 s of 8 kHz mono. The long one is 3 s of 22.05 kHz stereo.
    fixtures::WriteWav(shortInput, fixtures::Sine(8000, 1, 440, 0.3));
    fixtures::WriteWav(longInput, fixtures::Sine(22050, 2, 440, 3.0));
    std::vector<std::string> inputs = {shortInput, longInput};
    // Compressed inputs too, made by our own encoders.
    for (const char* extension : {".mp3", ".ogg"}) {
        // Encodes the short input to MP3 and then to Ogg, so inputs holds two WAV files and two
        // compressed files.
        fixtures::ControlHost maker;
        const std::string made = dir.Path(std::string("made") + extension);
        maker.SetInput(shortInput);
        maker.SetOutput(made);
        const VARIANT_BOOL started = extension == std::string(".mp3")
                                         ? maker->ConvertToMp3(8000, 1, 32, 0)
                                         : maker->ConvertToOgg(8000, 1, 30);
        ASSERT_EQ(started, 1) << maker.LastError();
        // The end event means the file is complete before any host thread reads it.
        ASSERT_TRUE(maker.PumpUntilCount(DISPID_OnConvertEnd, 1));
        inputs.push_back(made);
    }

    const char* cyclesText = std::getenv("DRELVOX_STRESS_CYCLES");
    // When unset, 120 cycles run. A value below 4, or text that atoi reads as 0, becomes 4, so
    // each of the four threads runs at least one cycle.
    const int cycles = cyclesText ? std::max(4, std::atoi(cyclesText)) : 120;
    constexpr int kThreads = 4;
    constexpr int kObjectsPerThread = 2;
    constexpr auto kCycleBound = std::chrono::seconds(20);
    // Each thread has its own tally, so no counter is shared. The tallies are summed only after
    // the joins.
    struct ThreadTally {
        int begins = 0, ends = 0, cancelled = 0, abandoned = 0, overruns = 0;
        std::chrono::steady_clock::duration longest{};
    };
    std::array<ThreadTally, kThreads> tallies;
    const FormatId outputs[] = {FormatId::Wav, FormatId::Mp3, FormatId::Ogg, FormatId::Aac,
                                FormatId::Mp4, FormatId::Amr, FormatId::Mmf, FormatId::Wma};
    // Where the system has no Windows Media runtime, WAV takes WMA's turns.
    const bool wmaWritable = CEncWma(nullptr).IsAvailable();

    auto hostThread = [&](int thread) {
        ThreadTally& tally = tallies[static_cast<size_t>(thread)];
        // Each thread is seeded with 7000 plus its index, so its choices repeat from run to run.
        std::mt19937 random(7000u + static_cast<unsigned>(thread));
        // pick(n) is uniform over 0..n-1.
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        struct Object {
            std::unique_ptr<fixtures::ControlHost> host;
            bool active = false;
        };
        std::array<Object, kObjectsPerThread> objects;
        int made = 0;
        auto create = [&](Object& object) {
            object.host = std::make_unique<fixtures::ControlHost>();
            object.active = false;
            object.host->sink.onEvent = [&object, &tally](const fixtures::ReceivedEvent& e) {
                if (e.id == DISPID_OnConvertBegin || e.id == DISPID_OnPlayBegin) {
                    ++tally.begins;
                    object.active = true;
                } else if (e.id == DISPID_OnConvertEnd || e.id == DISPID_OnPlayEnd) {
                    EXPECT_TRUE(object.active) << "an end event without its job";
                    ++tally.ends;
                    object.active = false;
                }
            };
            // made goes into the output names, so a replacement object never writes to a file an
            // abandoned job may still hold.
            ++made;
        };
        for (Object& object : objects)
            create(object);

        // Cycles are dealt round-robin. For example, with 10 cycles, thread 1 runs cycles 1, 5 and
        // 9.
        for (int cycle = thread; cycle < cycles; cycle += kThreads) {
            Object& object = objects[static_cast<size_t>(pick(kObjectsPerThread))];
            fixtures::ControlHost& host = *object.host;
            const auto began = std::chrono::steady_clock::now();
            host.SetInput(inputs[static_cast<size_t>(pick(static_cast<int>(inputs.size())))]);
            // Kinds 0 to 7 convert to outputs[kind]; kinds 8 and 9 play.
            const int kind = pick(10);
            VARIANT_BOOL started = 0;
            if (kind < 8) {
                const FormatId id =
                    outputs[kind] == FormatId::Wma && !wmaWritable ? FormatId::Wav : outputs[kind];
                const FormatRow& row = FormatFor(id);
                // Files of their own: an abandoned job may still hold its output.
                host.SetOutput(dir.Path("t" + std::to_string(thread) + "-" + std::to_string(made) +
                                        "-" + std::to_string(cycle) + row.extensions[0]));
                started = host->Convert(row.id, fixtures::EveryEncoderTakes());
            } else {
                started = host->PlayStart();
            }
            // The picked object is always idle here. Every earlier cycle on it either waited until
            // it was not busy or replaced it. So each cycle yields exactly one begin, which the
            // final check relies on.
            EXPECT_EQ(started, 1) << host.LastError();
            // Events flow while the job runs a little.
            platform::WaitAndDispatch(static_cast<uint32_t>(pick(30)));
            // Draws 0 to 5 stop the job, 6 and 7 abandon it, and 8 and 9 let it run.
            const int ending = pick(10);
            if (ending < 6) {
                // The begin arrives inside the start call, so active is false here only if the job
                // already ended during the short pump.
                if (object.active)
                    ++tally.cancelled;
                object.active = false;
                if (pick(2))
                    host->CancelConversion();
                else
                    host->PlayStop();
            } else if (ending < 8) {
                if (object.active)
                    ++tally.abandoned;
                // Abandoned cycles skip the wait and the timing below.
                create(object); // destroyed while its job may run
            }
            // Otherwise the job runs to its end (a playback of a long input
            // is stopped by the bound below).
            if (ending >= 6 && ending < 8)
                continue;
            // A stopped job also waits here, until its worker's done message has been handled.
            const bool idle = platform::PumpUntil(
                [&] { return !object.host->control->IsBusy(); },
                static_cast<uint32_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(kCycleBound).count()));
            // The job was not idle within 20 s. It is stopped, counted as a cancel and recorded as
            // an overrun, which the final check forbids.
            if (!idle) {
                ++tally.overruns;
                object.host->control->PlayStop();
                platform::PumpUntil([&] { return !object.host->control->IsBusy(); }, 20000);
                if (object.active)
                    ++tally.cancelled;
                object.active = false;
            }
            // longest covers only cycles that waited for idle.
            tally.longest = std::max(tally.longest, std::chrono::steady_clock::now() - began);
        }
        for (Object& object : objects) {
            if (object.active) {
                object.host->control->PlayStop();
                ++tally.cancelled;
                object.active = false;
            }
            EXPECT_TRUE(
                platform::PumpUntil([&] { return !object.host->control->IsBusy(); }, 20000));
        }
        // Each thread destroys its own hosts, on the thread that made them.
        for (Object& object : objects)
            object.host.reset();
    };

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(hostThread, t);
    for (std::thread& t : threads)
        t.join();
    // Joining the threads does not end the workers of abandoned objects, so this waits up to 30 s
    // for them.
    ASSERT_TRUE(CWorkerLock::WaitForNone(30000)) << "a worker never ended";

    ThreadTally total;
    for (const ThreadTally& t : tallies) {
        total.begins += t.begins;
        total.ends += t.ends;
        total.cancelled += t.cancelled;
        total.abandoned += t.abandoned;
        total.overruns += t.overruns;
        total.longest = std::max(total.longest, t.longest);
    }
    const auto ms = [](auto d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    std::printf("stress: %d cycles, %d begins, %d ends, %d cancelled, %d abandoned, longest "
                "cycle %lld ms, %lld ms in all\n",
                cycles, total.begins, total.ends, total.cancelled, total.abandoned,
                static_cast<long long>(ms(total.longest)),
                static_cast<long long>(ms(std::chrono::steady_clock::now() - start)));
    EXPECT_EQ(total.overruns, 0) << "a cycle outlived its bound";
    EXPECT_EQ(total.ends + total.cancelled + total.abandoned, total.begins);
    // One begin per cycle is expected, across all threads.
    EXPECT_EQ(total.begins, cycles);
    WaveOutUseSystemDevice();
}

} // namespace
