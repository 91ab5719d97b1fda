#include "engine/FileStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoders/CEncFlac.h"
#include "engine/Result.h"
#include "engine/ResultCode.h"
#include "job/FormatTable.h"
#include "support/AudioFixtures.h"
#include "support/ControlHost.h"
#include "support/EncoderSettings.h"
#include "support/FaultyFile.h"

namespace {

using fixtures::FilePlan;
using fixtures::TempDir;

#ifndef _WIN32 // the helpers of the fault tests, which are Linux's
struct JobEnd {
    bool started = false;
    bool ended = false;
    ResultCode result = ResultCode::Success;
};

// One conversion on a control of this thread, pumped to its end event; the
// reading is extended where the output or `extendedInput` asks for it.
JobEnd Convert(FormatId id, const std::string& input, const std::string& output,
               bool extendedInput = false) {
    fixtures::ControlHost host;
    host.SetInput(input);
    host.SetOutput(output);
    host->SetExtendedReading(extendedInput || FormatFor(id).extendedOnly);
    JobEnd end;
    end.started = host->Convert(id, fixtures::EveryEncoderTakes()) != 0;
    if (end.started)
        end.ended = host.PumpUntilCount(DISPID_OnConvertEnd, 1);
    end.result = CVarnelle::LastResult();
    EXPECT_TRUE(fixtures::PumpUntilNoWorkers());
    return end;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Bytes each format puts before its first audio, read off clean outputs of
// the job below: a full disk right after them fails the first audio write.
int64_t HeaderBytes(FormatId id) {
    switch (id) {
    case FormatId::Wav:
        return 44;
    case FormatId::Amr:
        return 6; // "#!AMR\n"
    case FormatId::Ogg:
        return 3500; // the three header packets' pages, about 3.5 KB at 8 kHz
    case FormatId::Mp4:
        return 48; // ftyp and the mdat box header
    case FormatId::Mmf:
        return 8; // the file chunk's id and size
    case FormatId::Wma:
        return 544;      // the ASF header object and the data object's header
    case FormatId::Flac: // "fLaC", STREAMINFO and the seek table's points
        return 4 + 4 + 34 + 4 + 18 * int64_t{CEncFlac::kSeekPoints};
    default:
        return 0; // MP3 and ADTS: frames from the first byte
    }
}
#endif

// A full disk, after the header and in the middle of the stream, and an
// input whose first read fails or that fails halfway, under every encoder
// (WMA's runtime included: its file sink writes through the same stream).
// The job ends with the write error or "Cannot access input
// file.", or never starts, with the decoder's code; the command says the
// same and exits 1; the input is never touched.
TEST(FileFaults, EveryEncoderEndsOnAFullDiskOrAnUnreadableInput) {
#ifdef _WIN32
    GTEST_SKIP() << "the faulty-file layer needs glibc's custom streams and LD_PRELOAD";
#else
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 8.0));
    const std::string inputBytes = fixtures::ReadBytes(input);

    for (const FormatRow& row : Formats()) {
        if (!row.makeEncoder)
            continue;
        // The command's default WMA bit rate has no 8 kHz mono profile.
        const std::string options = row.id == FormatId::Wma ? " --bitrate 32" : "";
        const std::string output = dir.Path(std::string("out") + row.extensions[0]);
        const std::string command = fixtures::CliPath() + " convert " + Quoted(input) + " " +
                                    Quoted(output) + options + " 2>&1";
        // Clean runs first, in-process and by the command (whose defaults
        // differ), for the lengths the faults are placed by.
        const JobEnd clean = Convert(row.id, input, output);
        ASSERT_TRUE(clean.ended) << row.name;
        ASSERT_EQ(clean.result, ResultCode::Success) << row.name;
        const int64_t cleanBytes = static_cast<int64_t>(fixtures::ReadBytes(output).size());
        ASSERT_EQ(fixtures::Run(command), 0) << row.name;
        const int64_t cleanCommandBytes = static_cast<int64_t>(fixtures::ReadBytes(output).size());
        ASSERT_GT(std::min(cleanBytes, cleanCommandBytes), 2 * HeaderBytes(row.id) + 64)
            << row.name;

        enum Fault { AfterHeader, MidStream, FirstRead, ReadMidStream };
        auto planFor = [&](Fault fault, int64_t bytes) {
            FilePlan plan;
            if (fault == AfterHeader)
                plan.diskFullAt = HeaderBytes(row.id);
            else if (fault == MidStream)
                plan.diskFullAt = bytes / 2;
            else if (fault == FirstRead)
                plan.readFailsAt = 0;
            else
                plan.readFailsAt = static_cast<int64_t>(inputBytes.size() / 2);
            return plan;
        };
        const struct {
            Fault fault;
            const char* what;
        } faults[] = {{AfterHeader, "full after the header"},
                      {MidStream, "full mid-stream"},
                      {FirstRead, "EIO at the first read"},
                      {ReadMidStream, "EIO halfway through the input"}};
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(row.name) + ", " + f.what);
            const FilePlan plan = planFor(f.fault, cleanBytes);
            JobEnd end;
            {
                fixtures::FileFaults faulty(plan);
                end = Convert(row.id, input, output);
            }
            if (f.fault == FirstRead) {
                EXPECT_FALSE(end.started);
                EXPECT_TRUE(end.result == ResultCode::CannotAccessInput ||
                            end.result == ResultCode::InvalidHeader)
                    << static_cast<int>(end.result);
            } else if (f.fault == ReadMidStream) {
                EXPECT_TRUE(end.ended);
                EXPECT_EQ(end.result, ResultCode::CannotAccessInput);
            } else {
                EXPECT_TRUE(end.ended);
                EXPECT_EQ(end.result, ResultCode::WriteError);
                EXPECT_LE(static_cast<int64_t>(fixtures::ReadBytes(output).size()),
                          plan.diskFullAt);
            }
            std::string err;
            EXPECT_EQ(
                fixtures::Run(fixtures::FileFaultsEnvironment(planFor(f.fault, cleanCommandBytes)) +
                                  " " + command,
                              &err),
                1);
            // A full disk names the file and the system's reason.
            const bool writeFault = f.fault == AfterHeader || f.fault == MidStream;
            EXPECT_EQ(err, std::string(ResultMessage(end.result)) + "\n" +
                               (writeFault ? output + ": No space left on device\n" : ""));
            EXPECT_EQ(fixtures::ReadBytes(input), inputBytes);
        }
    }

    SCOPED_TRACE("wma onto a full device");
    EXPECT_EQ(Convert(FormatId::Wma, input, "/dev/full").result, ResultCode::WriteError);
    std::string err;
    EXPECT_EQ(fixtures::Run(fixtures::CliPath() + " convert " + Quoted(input) +
                                " /dev/full --format wma --bitrate 32 2>&1",
                            &err),
              1);
    EXPECT_EQ(err, "Write error.\n/dev/full: No space left on device\n");
    EXPECT_EQ(fixtures::ReadBytes(input), inputBytes);
#endif
}

// The stream a decoder reads may return less than it asked for, or end
// early because the file shrank under it. Every decoder reading through the
// codecs' stream decodes exactly the same under short reads; a shrunk
// input is refused at the start or ends its job normally with what could
// be read (the WAV's first half here, sample for sample).
TEST(FileFaults, EveryDecoderTakesShortReadsAndAShrinkingInput) {
#ifdef _WIN32
    GTEST_SKIP() << "the faulty-file layer needs glibc's custom streams and LD_PRELOAD";
#else
    TempDir dir;
    const fixtures::Audio tone = fixtures::Sine(8000, 1, 440, 2.0);
    const std::string wav = dir.Path("in.wav");
    fixtures::WriteWav(wav, tone);
    const std::string output = dir.Path("out.wav");
    for (const FormatRow& row : Formats()) {
        if (!row.makeDecoder || !row.makeEncoder || row.id == FormatId::Wma)
            continue;
        SCOPED_TRACE(row.name);
        std::string input = wav;
        if (row.id != FormatId::Wav) {
            input = dir.Path(std::string("in") + row.extensions[0]);
            ASSERT_EQ(Convert(row.id, wav, input).result, ResultCode::Success);
        }
        ASSERT_EQ(Convert(FormatId::Wav, input, output, row.extendedOnly).result,
                  ResultCode::Success);
        const std::string clean = fixtures::ReadBytes(output);

        FilePlan shortReads;
        shortReads.readChunk = 7;
        {
            fixtures::FileFaults faulty(shortReads);
            const JobEnd end = Convert(FormatId::Wav, input, output, row.extendedOnly);
            EXPECT_TRUE(end.ended);
            EXPECT_EQ(end.result, ResultCode::Success);
        }
        EXPECT_TRUE(fixtures::ReadBytes(output) == clean) << "short reads changed the decode";

        FilePlan shrinks;
        shrinks.shrinksTo = static_cast<int64_t>(fixtures::ReadBytes(input).size() / 2);
        JobEnd end;
        {
            fixtures::FileFaults faulty(shrinks);
            end = Convert(FormatId::Wav, input, output, row.extendedOnly);
        }
        if (end.started) {
            EXPECT_TRUE(end.ended);
            EXPECT_EQ(end.result, ResultCode::Success);
        }
        if (row.id == FormatId::Wav) {
            const fixtures::Audio decoded = fixtures::ReadWav(output);
            ASSERT_EQ(decoded.Frames(), (shrinks.shrinksTo - 44) / 2);
            for (size_t i = 0; i < decoded.Frames(); i += 997)
                EXPECT_NEAR(decoded.samples[i], tone.samples[i], 1e-4) << i;
        }
    }
#endif
}

} // namespace
