/*
 * Runs the command's batch mode (several inputs, --to and --out-dir) through the shell and checks
 * its exit status, its standard error word for word, and the files it leaves behind. Each test
 * builds its inputs in a TempDir with the audio fixtures, then runs the command with
 * fixtures::Run, which captures the output into the string it is given. The outputs are decoded
 * with FFmpeg or read back byte for byte. Status 1 means some input failed, 2 is a usage error,
 * and 130 is a stop by SIGINT.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/AudioFixtures.h"

namespace {

using fixtures::TempDir;

// Single quotes make sh take a path that holds spaces as one word.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The good inputs convert whole into DIR/NAME.EXT (NAME: the input's name
// up to its last dot), whatever fails beside them, and each failure is
// listed with its own text: the jobs run side by side, so a text read from
// another job's control would show here.
TEST(BatchJobs, FailedInputsDoNotStopTheOthersAndAreListedWithTheirTexts) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    // The two good inputs differ in rate, channel count and length, so each output can be told
    // apart. short.take.2.wav checks that only the last dot is cut, giving short.take.2.mp3.
    fixtures::WriteWav(dir.Path("long.wav"), fixtures::Sine(44100, 2, 440, 6.0));
    fixtures::WriteWav(dir.Path("short.take.2.wav"), fixtures::Sine(22050, 1, 440, 1.5));
    // Text under a .wav name reaches a decoder that refuses its header; notes.txt has no decoder
    // at all, and missing.wav is never created.
    std::ofstream(dir.Path("broken.wav")) << "not a RIFF header at all, just some text";
    std::ofstream(dir.Path("notes.txt")) << "no decoder for this";
    const std::string out = dir.Path("out");
    std::string err;
    // With -j 2, two jobs run at once; 2>&1 puts the messages into err.
    const int status = fixtures::Run(
        fixtures::CliPath() + " convert " + Quoted(dir.Path("long.wav")) + " " +
            Quoted(dir.Path("broken.wav")) + " " + Quoted(dir.Path("missing.wav")) + " " +
            Quoted(dir.Path("short.take.2.wav")) + " " + Quoted(dir.Path("notes.txt")) +
            " --to mp3 --out-dir " + Quoted(out) + " -j 2 2>&1",
        &err);
    EXPECT_EQ(status, 1);
    // The summary comes first. The failures follow in the order the inputs were given, not the
    // order they end in. The missing file gets two lines: the control's text, then the system's
    // reason.
    EXPECT_EQ(err, "drelvox: converted 2 of 5 into " + out + "\n" +
                       "drelvox: failed: " + dir.Path("broken.wav") +
                       ": Input file has invalid or unrecognizable header.\n" +
                       "drelvox: failed: " + dir.Path("missing.wav") +
                       ": Cannot access input file.\n" + "drelvox: " + dir.Path("missing.wav") +
                       ": No such file or directory\n" + "drelvox: failed: " +
                       dir.Path("notes.txt") + ": Unable to determine decoder for input file.\n");
    const struct {
        const char* name;
        int rate;
        int channels;
        double seconds;
    } good[] = {{"long.mp3", 44100, 2, 6.0}, {"short.take.2.mp3", 22050, 1, 1.5}};
    for (const auto& g : good) {
        const fixtures::Audio decoded = fixtures::DecodeWithFfmpeg(out + "/" + g.name);
        EXPECT_EQ(decoded.rate, g.rate) << g.name;
        EXPECT_EQ(decoded.channels, g.channels) << g.name;
        // Length is checked as frames over rate: 6.0 s and 1.5 s, each within a tenth of a second.
        EXPECT_NEAR(static_cast<double>(decoded.Frames()) / decoded.rate, g.seconds, 0.1) << g.name;
    }
    // Exactly two entries: a failed input leaves no file in the output folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 2);
}

// A batch explains a refusal as a single conversion does: the rates an
// MMF file takes follow the control's text.
TEST(BatchJobs, RefusalsGetTheHintsOfASingleConversion) {
    TempDir dir;
    fixtures::WriteWav(dir.Path("stereo.wav"), fixtures::Sine(44100, 2, 440, 0.2));
    std::string single, batch;
    // The single run takes the format from one.mmf's extension; the batch names it with --to mmf.
    EXPECT_EQ(fixtures::Run(fixtures::CliPath() + " convert " + Quoted(dir.Path("stereo.wav")) +
                                " " + Quoted(dir.Path("one.mmf")) + " 2>&1",
                            &single),
              1);
    EXPECT_EQ(fixtures::Run(fixtures::CliPath() + " convert " + Quoted(dir.Path("stereo.wav")) +
                                " --to mmf --out-dir " + Quoted(dir.Path("out")) + " -q 2>&1",
                            &batch),
              1);
    const std::string text = "Conversion of source format is not possible.\n";
    // The single run's text must begin with the control's line, so the comparison below covers the
    // hint after it as well.
    ASSERT_TRUE(single.starts_with(text)) << single;
    // The batch line is its prefix and the input's name, followed by the single run's whole text,
    // hint included.
    EXPECT_EQ(batch, "drelvox: failed: " + dir.Path("stereo.wav") + ": " + single);
}

// Two inputs that would write one output, or a conversion that would
// overwrite another input: the later input fails before anything starts.
TEST(BatchJobs, InputsWhoseOutputsClashFailUntouched) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    // a/x.wav and b/x.wav both map to out/x.wav. out/y.wav is an input and also where y.wav would
    // go. a/../a/x.wav names a/x.wav again.
    std::filesystem::create_directories(dir.Path("a"));
    std::filesystem::create_directories(dir.Path("b"));
    std::filesystem::create_directories(dir.Path("out"));
    fixtures::WriteWav(dir.Path("a/x.wav"), fixtures::Sine(8000, 1, 440, 0.5));
    fixtures::WriteWav(dir.Path("b/x.wav"), fixtures::Sine(8000, 1, 880, 0.5));
    fixtures::WriteWav(dir.Path("y.wav"), fixtures::Sine(8000, 1, 440, 0.5));
    fixtures::WriteWav(dir.Path("out/y.wav"), fixtures::Sine(8000, 1, 440, 0.25));
    // The bytes of out/y.wav before the run, compared at the end.
    const std::string kept = fixtures::ReadBytes(dir.Path("out/y.wav"));
    std::string err;
    // Inputs in this order: a/x, b/x, out/y, y, then a/../a/x.
    EXPECT_EQ(fixtures::Run(fixtures::CliPath() + " convert " + Quoted(dir.Path("a/x.wav")) + " " +
                                Quoted(dir.Path("b/x.wav")) + " " + Quoted(dir.Path("out/y.wav")) +
                                " " + Quoted(dir.Path("y.wav")) + " " +
                                Quoted(dir.Path("a/../a/x.wav")) + " --to wav --out-dir " +
                                Quoted(dir.Path("out")) + " --quiet 2>&1",
                            &err),
              1);
    // The refusals found before the start come first, in input order, each naming the earlier
    // input it clashes with. out/y.wav, third on the line, is listed last, with the text a single
    // conversion onto its own input gives.
    EXPECT_EQ(err, "drelvox: failed: " + dir.Path("b/x.wav") + ": Its output " +
                       dir.Path("out/x.wav") + " is the output of " + dir.Path("a/x.wav") +
                       " too.\n" + "drelvox: failed: " + dir.Path("y.wav") + ": Its output " +
                       dir.Path("out/y.wav") + " is the input " + dir.Path("out/y.wav") + ".\n" +
                       "drelvox: failed: " + dir.Path("a/../a/x.wav") +
                       ": It was given before, as " + dir.Path("a/x.wav") + ".\n" +
                       "drelvox: failed: " + dir.Path("out/y.wav") +
                       ": Output file was not properly set.\n");
    // out/x.wav is whole: 0.5 s at 8000 Hz is 4000 frames.
    EXPECT_EQ(fixtures::ReadWav(dir.Path("out/x.wav")).Frames(), 4000u);
    // Refused as y.wav's output and failing as an input, out/y.wav keeps its bytes.
    EXPECT_EQ(fixtures::ReadBytes(dir.Path("out/y.wav")), kept);
}

TEST(BatchJobs, MisusesAreUsageErrors) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    fixtures::WriteWav(dir.Path("in.wav"), fixtures::Sine(8000, 1, 440, 0.1));
    const std::string in = Quoted(dir.Path("in.wav"));
    // Most usage errors end with this pointer to the help; the format errors below do not.
    const std::string help = "; see 'drelvox convert --help'\n";
    // -j takes its N as the next word: -j2 is an unknown option, while 0 and abc fall outside 1 to
    // 1024.
    const struct {
        std::string args;
        std::string said;
    } cases[] = {
        {"--to mp3 --out-dir " + Quoted(dir.Path("o")),
         "drelvox: a batch needs at least one IN" + help},
        {in + " " + in + " -j 2", "drelvox: -j/--jobs applies to a batch (--out-dir) only" + help},
        {in + " --to mp3 --out-dir " + Quoted(dir.Path("o")) + " -j 0",
         "drelvox: -j 0: N must be a whole number from 1 to 1024" + help},
        {in + " --to mp3 --out-dir " + Quoted(dir.Path("o")) + " -j abc",
         "drelvox: -j abc: N must be a whole number from 1 to 1024" + help},
        {in + " --to mp3 --out-dir " + Quoted(dir.Path("o")) + " -j2",
         "drelvox: unknown option '-j2'" + help},
        {in + " --out-dir " + Quoted(dir.Path("o")),
         "drelvox: a batch needs its output format: --to F\n"},
        {in + " --to ape --out-dir " + Quoted(dir.Path("o")),
         "drelvox: unknown output format 'ape' for --to (wav mp3 ogg aac mp4 amr mmf wma flac "
         "opus)\n"},
        {in + " --strict --to flac --out-dir " + Quoted(dir.Path("o")),
         "drelvox: output format 'flac' is not available with --strict\n"},
        {in + " --to wav --out-dir " + Quoted(dir.Path("o")) + " --vbr",
         "drelvox: --vbr does not apply to this output format\n"},
    };
    for (const auto& c : cases) {
        std::string err;
        // "2>&1 >/dev/null" sends standard error into err before standard output is dropped, so
        // err holds only the messages.
        EXPECT_EQ(
            fixtures::Run(fixtures::CliPath() + " convert " + c.args + " 2>&1 >/dev/null", &err), 2)
            << c.args;
        EXPECT_EQ(err, c.said) << c.args;
    }
    // No case created the output folder: each misuse is refused before any job starts.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("o")));
}

// Outputs take the extension --to named; with -n an existing one is a
// failure of its input, left byte-identical, and the others still convert.
TEST(BatchJobs, OutputsTakeTheNamedExtensionAndNoClobberKeepsExistingOnes) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    fixtures::WriteWav(dir.Path("a.wav"), fixtures::Sine(8000, 1, 440, 0.3));
    fixtures::WriteWav(dir.Path("b.wav"), fixtures::Sine(8000, 1, 440, 0.3));
    // --to M4A in capitals still gives the lower-case .m4a extension. The same command runs twice,
    // first with -n and then without.
    const std::string batch = fixtures::CliPath() + " convert " + Quoted(dir.Path("a.wav")) + " " +
                              Quoted(dir.Path("b.wav")) + " --to M4A --out-dir " +
                              Quoted(dir.Path("o")) + " -q";
    std::filesystem::create_directories(dir.Path("o"));
    // A text file takes a.m4a's name before the first run.
    std::ofstream(dir.Path("o/a.m4a")) << "keep me";
    std::string err;
    // Exit 1: under -n, a.m4a is a failure of its input, while b.m4a converts beside it.
    EXPECT_EQ(fixtures::Run(batch + " -n 2>&1", &err), 1);
    EXPECT_EQ(err, "drelvox: failed: " + dir.Path("a.wav") + ": Its output " + dir.Path("o/a.m4a") +
                       " exists (--no-clobber).\n");
    EXPECT_EQ(fixtures::ReadBytes(dir.Path("o/a.m4a")), "keep me");
    EXPECT_EQ(fixtures::DecodeWithFfmpeg(dir.Path("o/b.m4a")).rate, 8000);
    // Without -n, overwriting is the default: a.m4a now decodes at 8000 Hz, and the folder still
    // holds only the two outputs.
    ASSERT_EQ(fixtures::Run(batch), 0);
    EXPECT_EQ(fixtures::DecodeWithFfmpeg(dir.Path("o/a.m4a")).rate, 8000);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("o")), {}), 2);
}

// Ctrl-C stops both running conversions, each output finished and valid,
// and starts no more.
TEST(BatchJobs, CtrlCStopsEveryJobWithItsOutputValid) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    // Long enough to outlast the wait by far: noise, on which an output
    // makes its first 64 KiB write within seconds, then silence that costs
    // the fixture nothing.
    constexpr unsigned kSeconds = 1200;
    const fixtures::Audio noise = fixtures::Noise(44100, 2, 8.0);
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        fixtures::WriteWavEndingInSilence(dir.Path(name), noise, kSeconds);
    const std::string out = dir.Path("out");
    // Three inputs with -j 2: two start, and the third waits, so the stop finds it not yet
    // started.
    const std::string batch = fixtures::CliPath() + " convert " + Quoted(dir.Path("a.wav")) + " " +
                              Quoted(dir.Path("b.wav")) + " " + Quoted(dir.Path("c.wav")) +
                              " --to ogg --out-dir " + Quoted(out) + " -j 2";
    // Interrupted once the outputs are under way: the files the command
    // holds open in the folder, which get their names when done.
    std::ofstream(dir.Path("stop.sh"))
        << batch << " 2>" << Quoted(dir.Path("err")) << " & pid=$!\n"
        << "for i in $(seq 3000); do\n"
        << "  total=0\n"
        << "  for f in /proc/$pid/fd/*; do\n"
        << "    case \"$(readlink $f)\" in " << Quoted(out + "/")
        << "*) total=$((total + $(stat -L -c %s $f 2>/dev/null || echo 0))) ;; esac\n"
        << "  done\n"
        << "  [ $total -gt 40000 ] && break\n"
        << "  sleep 0.01\ndone\nkill -INT $pid\nwait $pid\necho $?\n";
    std::string status;
    // The script polls every 10 ms, at most 3000 times, summing the sizes of the files the
    // background process holds open under out/. A descriptor closed between listing and stat
    // counts as 0. Past 40000 bytes, the script sends SIGINT, waits, and prints the exit status.
    ASSERT_EQ(fixtures::Run("bash " + Quoted(dir.Path("stop.sh")), &status), 0);
    // 130 is 128 plus SIGINT's number 2, the status a shell reports for that signal.
    EXPECT_EQ(status, "130\n");
    // Neither running job counts as converted; the summary says both were cut short with complete
    // files, and that c.wav never started.
    EXPECT_EQ(fixtures::ReadBytes(dir.Path("err")),
              "drelvox: converted 0 of 3 into " + out +
                  "; stopped: 2 cut short (complete up to there), 1 not started\n");
    for (const char* name : {"a.ogg", "b.ogg"}) {
        std::string problems;
        // With -v error, ffprobe prints only errors, so empty text means the cut-short file reads
        // cleanly.
        EXPECT_EQ(
            fixtures::Run("ffprobe -v error " + Quoted(out + "/" + name) + " 2>&1", &problems), 0);
        EXPECT_EQ(problems, "") << name;
        const fixtures::Audio partial = fixtures::DecodeWithFfmpeg(out + "/" + name);
        EXPECT_GT(partial.Frames(), 0u) << name;
        // Some frames, but fewer than 1200 s at 44100 Hz: the file holds only what was converted
        // before the stop.
        EXPECT_LT(partial.Frames(), kSeconds * 44100) << name;
    }
    // The input that never started has no output.
    EXPECT_FALSE(std::filesystem::exists(out + "/c.ogg"));
}

// On a terminal every running conversion has a progress line; elsewhere
// only the summary is written.
TEST(BatchJobs, ProgressLinesOnATerminalOnly) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("script");
    TempDir dir;
    fixtures::WriteWav(dir.Path("first.wav"), fixtures::Sine(44100, 2, 440, 4.0));
    fixtures::WriteWav(dir.Path("second.wav"), fixtures::Sine(44100, 2, 440, 4.0));
    // Short names, so that the lines fit the terminal's width.
    const std::string batch =
        "cd " + dir.Path("") + " && " + fixtures::CliPath() +
        " convert first.wav second.wav --to wav --rate 22050 --out-dir out -j 2";
    std::string onTerminal, piped;
    // script -qec runs the batch on a pseudo-terminal and returns its exit status; the typescript
    // goes to /dev/null, and the captured text is what the terminal showed.
    ASSERT_EQ(fixtures::Run("script -qec \"" + batch + "\" /dev/null", &onTerminal), 0);
    ASSERT_EQ(fixtures::Run(batch + " 2>&1", &piped), 0);
    for (const char* name : {"first", "second"})
        EXPECT_TRUE(std::regex_search(
            onTerminal, std::regex(std::string(R"(\d% \d:\d\d\.\d elapsed[^\n]* )") + name)))
            << onTerminal;
    // Through a pipe, only the summary shows, with the output folder named as it was given.
    EXPECT_EQ(piped, "drelvox: converted 2 of 2 into out\n");
}

} // namespace
