// Many jobs on two objects of one thread, started, adjusted, cancelled and
// abandoned (object destroyed mid-job) at random moments. Run under the
// sanitizer builds, this is the check that no worker touches freed state and
// that every job ends exactly once.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "platform/WaveOut.h"
#include "support/AudioFixtures.h"
#include "support/ControlHost.h"

namespace {

using fixtures::ControlHost;

// One object and what its sink has seen of its current job.
struct Slot {
    std::unique_ptr<ControlHost> host;
    bool active = false;    // a begin event came and neither its end nor a stop yet
    std::string outputStem; // this object's output files, by extension
};

struct Tally {
    int begins = 0, ends = 0, cancelled = 0, abandoned = 0;
};

TEST(CVarnelleStress, JobsStartedCancelledAndAbandonedAtRandomEachEndOnce) {
    WaveOutUseNullDevice();
    fixtures::TempDir dir;
    const std::string shortInput = dir.Path("short.wav");
    const std::string longInput = dir.Path("long.wav");
    fixtures::WriteWav(shortInput, fixtures::Sine(8000, 1, 440, 0.1));
    fixtures::WriteWav(longInput, fixtures::Sine(44100, 2, 440, 2.0));

    const unsigned seed = 20240611;
    std::mt19937 random(seed);
    auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    Tally tally;
    std::array<Slot, 2> slots;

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
    auto create = [&](Slot& slot, int index) {
        slot.host = std::make_unique<ControlHost>();
        slot.active = false;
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
            default: // a stop from inside a report, now and then
                if (chance(3))
                    cancel(slot);
            }
        };
    };
    for (int i = 0; i < 2; ++i)
        create(slots[i], i);

    while (tally.begins < 200) {
        const int index = std::uniform_int_distribution<int>(0, 1)(random);
        Slot& slot = slots[index];
        CVarnelle& control = *slot.host->control;
        const int action = std::uniform_int_distribution<int>(0, 99)(random);
        if (action < 40) {
            slot.host->SetInput(chance(60) ? shortInput : longInput);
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
            EXPECT_EQ(started, 1) << slot.host->LastError();
        } else if (action < 52) {
            cancel(slot);
        } else if (action < 64) {
            control.put_VolumePercent(std::uniform_int_distribution<LONG>(0, 600)(random));
            control.put_SelectionBegin(std::uniform_int_distribution<LONG>(0, 50)(random));
            control.put_SelectionEnd(std::uniform_int_distribution<LONG>(0, 1500)(random));
            control.SetPlayPosition(std::uniform_int_distribution<LONG>(0, 100)(random));
            control.GetPlayPosition();
        } else if (action < 67) {
            if (slot.active)
                ++tally.abandoned;
            create(slot, index); // the old object goes while its job may run
        } else {
            platform::WaitAndDispatch(std::uniform_int_distribution<uint32_t>(0, 4)(random));
        }
    }
    for (Slot& slot : slots)
        if (slot.active)
            cancel(slot);
    ASSERT_TRUE(fixtures::PumpUntilNoWorkers()) << "seed " << seed;
    EXPECT_EQ(tally.ends + tally.cancelled + tally.abandoned, tally.begins) << "seed " << seed;
    EXPECT_GT(tally.ends, 0);
    EXPECT_GT(tally.cancelled, 0);
    EXPECT_GT(tally.abandoned, 0);
    for (Slot& slot : slots)
        slot.host.reset();
    WaveOutUseSystemDevice();
}

} // namespace
