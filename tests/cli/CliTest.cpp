#include <gtest/gtest.h>

#ifdef _WIN32
TEST(Cli, LinuxOnly) {
    GTEST_SKIP() << "runs the command through the shell, signals and POSIX process calls, which a "
                    "Windows process under Wine cannot use";
}
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "support/AudioFixtures.h"
#include "support/TagProbe.h"

extern char** environ;

namespace {

using fixtures::TempDir;

std::string Cli() { return fixtures::CliPath(); }

TEST(Cli, InfoPrintsTheDecodersView) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(22050, 2, 440, 1.5));
    std::string out;
    ASSERT_EQ(fixtures::Run(Cli() + " info '" + input + "' --json", &out), 0);
    EXPECT_EQ(out, "{\"duration_ms\": 1500, \"channels\": 2, \"sample_rate\": 22050, "
                   "\"bits_per_sample\": 16, \"container\": \"wav\", \"codec\": \"pcm_s16le\", "
                   "\"bit_rate\": 705834, \"tags\": {}, \"cover\": null}\n");
}

// --tag sets or drops one field, --no-tags drops the input's, --no-cover
// the picture; --strict writes no tags at all, byte for byte what --no-tags
// writes.
TEST(Cli, TagOptionsAndStrictMode) {
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    TempDir dir;
    const std::string cover = dir.Path("cover.png");
    fixtures::WriteCoverPng(cover);
    const std::string in = dir.Path("in.mp3");
    ASSERT_TRUE(fixtures::WriteTaggedInput(in, cover, "-c:a libmp3lame"));
    const auto& all = fixtures::kFixtureTags;
    auto with = [&all](std::map<std::string, std::string> changes) {
        std::map<std::string, std::string> expected = all;
        for (const auto& [field, value] : changes)
            if (value.empty())
                expected.erase(field);
            else
                expected[field] = value;
        return expected;
    };
    const struct {
        const char* options;
        std::map<std::string, std::string> tags;
        bool cover;
    } cases[] = {
        {"", all, true},
        {"--tag title=Neu --tag Genre= --tag albumartist=Ö",
         with({{"title", "Neu"}, {"genre", ""}, {"album_artist", "Ö"}}), true},
        {"--no-cover", all, false},
        {"--no-tags", {}, false},
        {"--no-tags --tag artist=Solo", {{"artist", "Solo"}}, false},
    };
    for (const auto& c : cases) {
        const std::string out = dir.Path("out.m4a");
        ASSERT_EQ(fixtures::Run(Cli() + " convert -q '" + in + "' '" + out + "' " + c.options), 0)
            << c.options;
        std::map<std::string, std::string> carried;
        for (const auto& [field, value] : fixtures::FfprobeTags(out))
            if (all.contains(field))
                carried[field] = value;
        EXPECT_EQ(carried, c.tags) << c.options;
        EXPECT_EQ(!fixtures::FfmpegCover(out).empty(), c.cover) << c.options;
    }

    // Strict against --no-tags, for every format that holds tags and that
    // both modes write alike (extended mode writes MP3 in joint stereo and
    // primes WMA so its first frame survives): byte for byte where they can
    // be, and no tag carried where they cannot.
    const std::string wav = dir.Path("info.wav");
    ASSERT_TRUE(fixtures::WriteTaggedInput(wav, ""));
    for (const char* format : {"mp3", "wma"}) {
        const std::string strict = dir.Path(std::string("strict.") + format);
        ASSERT_EQ(fixtures::Run(Cli() + " convert -q --strict '" + wav + "' '" + strict + "'"), 0);
        for (const auto& [field, value] : fixtures::FfprobeTags(strict))
            EXPECT_FALSE(all.contains(field)) << format << ": " << field << "=" << value;
    }
    for (const char* format : {"wav", "ogg", "m4a"}) {
        const std::string strict = dir.Path(std::string("strict.") + format);
        const std::string bare = dir.Path(std::string("bare.") + format);
        const std::string tagged = dir.Path(std::string("tagged.") + format);
        ASSERT_EQ(fixtures::Run(Cli() + " convert -q --strict '" + wav + "' '" + strict + "'"), 0);
        ASSERT_EQ(fixtures::Run(Cli() + " convert -q --no-tags '" + wav + "' '" + bare + "'"), 0);
        ASSERT_EQ(fixtures::Run(Cli() + " convert -q '" + wav + "' '" + tagged + "'"), 0);
        EXPECT_EQ(fixtures::ReadBytes(strict), fixtures::ReadBytes(bare)) << format;
        EXPECT_NE(fixtures::ReadBytes(tagged), fixtures::ReadBytes(bare)) << format;
    }
}

TEST(Cli, FailuresExitOneWithTheResultText) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 0.2));
    std::filesystem::create_symlink("/dev/zero", dir.Path("zero.mp3"));
    std::filesystem::create_directory(dir.Path("d.wav"));
    std::string err;
    struct Case {
        std::string args;
        std::string text;
    };
    // The control's text exactly, then the file and the system's reason.
    const std::string noInput = "Cannot access input file.\n";
    const std::string noOutput = "Cannot access output file.\n";
    std::vector<Case> cases = {
        {"info song.xyz", "Unable to determine decoder for input file.\n"},
        {"info /nonexistent/a.wav", noInput + "/nonexistent/a.wav: No such file or directory\n"},
        {"convert /nonexistent/a.wav " + dir.Path("o.wav"),
         noInput + "/nonexistent/a.wav: No such file or directory\n"},
        {"convert " + dir.Path("d.wav") + " " + dir.Path("o.wav"),
         noInput + dir.Path("d.wav") + ": Is a directory\n"},
        {"info " + dir.Path("zero.mp3"), // would never end
         noInput + dir.Path("zero.mp3") + ": not a regular file\n"},
        {"convert " + input + " " + dir.Path("none/o.wav"),
         noOutput + dir.Path("none/o.wav") + ": No such file or directory\n"},
        {"convert " + input + " " + dir.Path("in.wav/o.wav"),
         noOutput + dir.Path("in.wav/o.wav") + ": Not a directory\n"},
        {"convert " + input + " " + dir.Path("./in.wav"), "Output file was not properly set.\n"},
        // An MP4 whose boxes cannot be read: the header is at fault, and the
        // strict reading keeps the hosts' text but says what failed too.
        {"convert " + dir.Path("boxes.m4a") + " " + dir.Path("o.wav"),
         "Input file has invalid or unrecognizable header.\n" + dir.Path("boxes.m4a") +
             ": its MP4 boxes cannot be read\n"},
        {"convert --strict " + dir.Path("boxes.m4a") + " " + dir.Path("o.wav"),
         noInput + dir.Path("boxes.m4a") + ": its MP4 boxes cannot be read\n"},
    };
    std::ofstream(dir.Path("boxes.m4a"), std::ios::binary) << std::string("\0\0\0\x10"
                                                                          "ftypM4A \0\0\0\0",
                                                                          16)
                                                           << std::string(64, '\x7f');
    // Permissions bind everyone but the superuser.
    if (::geteuid() != 0) {
        fixtures::WriteWav(dir.Path("locked.wav"), fixtures::Sine(8000, 1, 440, 0.1));
        std::filesystem::permissions(dir.Path("locked.wav"), std::filesystem::perms::none);
        cases.push_back({"convert " + dir.Path("locked.wav") + " " + dir.Path("o.wav"),
                         noInput + dir.Path("locked.wav") + ": Permission denied\n"});
    }
    if (fixtures::kReferenceToolsRun && fixtures::UseTools({"ffmpeg"})) {
        // A sample table FFmpeg's demuxer warns about: only our text shows.
        const std::string m4a = dir.Path("damaged.m4a");
        ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -i '" + input + "' -c:a aac '" + m4a + "'"), 0);
        std::string bytes = fixtures::ReadBytes(m4a);
        const size_t stsc = bytes.find("stsc");
        ASSERT_NE(stsc, std::string::npos);
        bytes.replace(stsc + 16, 4, std::string(4, '\0')); // no samples per chunk
        std::ofstream(m4a, std::ios::binary) << bytes;
        const std::string invalid = "Input file has invalid or unrecognizable header.\n";
        cases.push_back({"info " + m4a, invalid});
        cases.push_back({"convert " + m4a + " " + dir.Path("o.wav"), invalid});
    }
    for (const auto& c : cases) {
        err.clear();
        EXPECT_EQ(fixtures::Run(Cli() + " " + c.args + " 2>&1 >/dev/null", &err), 1) << c.args;
        EXPECT_EQ(err, c.text) << c.args;
    }
}

// Every misuse is one line naming the culprit and, for an option, its
// range; nothing is written.
TEST(Cli, UsageErrorsAreOneLineNamingTheCulprit) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 0.2));
    const std::string help = "; see 'drelvox convert --help'\n";
    const std::string formats = "(wav mp3 ogg aac mp4 amr mmf wma flac opus)\n";
    const struct {
        const char* args;
        std::string said;
    } cases[] = {
        {"o.ape", "drelvox: unknown output format 'ape'; use --format " + formats},
        {"o.wav --format ape", "drelvox: unknown output format 'ape' for --format " + formats},
        {"-", "drelvox: writing to standard output (-) needs --format F " + formats},
        {"o.ogg --quality 101",
         "drelvox: --quality 101: Q must be a whole number from 0 to 100" + help},
        {"o.amr --mode 9", "drelvox: --mode 9: M must be a whole number from 0 to 7" + help},
        {"o.wav --rate 0", "drelvox: --rate 0: HZ must be a whole number from 1 up" + help},
        {"o.wav --channels 0",
         "drelvox: --channels 0: N must be a whole number from 1 to 32767" + help},
        {"o.mp3 --bitrate 0", "drelvox: --bitrate 0: KBPS must be a whole number from 1 up" + help},
        {"o.m4a --bitrate 96 --quality 50",
         "drelvox: --bitrate and --quality exclude each other" + help},
        {"o.mp3 --rate 2147483647",
         "drelvox: --rate 2147483647: mp3 takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, "
         "44100 or 48000" +
             help},
        {"o.wav --volume", "drelvox: --volume needs a value PCT, a whole number" + help},
        {"o.wav -x", "drelvox: unknown option '-x'" + help},
        {"o.wav -j2", "drelvox: unknown option '-j2'" + help},
        {"o.wav --speed 2", "drelvox: unknown option '--speed'" + help},
        {"o.wav extra.wav", "drelvox: convert takes IN and OUT, given 3 file names" + help},
        {"o.wav --tag title", "drelvox: --tag title: needs KEY=VALUE" + help},
        {"o.wav --tag bpm=120",
         "drelvox: --tag bpm=120: unknown KEY 'bpm' (title, artist, album, album_artist, track, "
         "disc, date, genre, comment, composer, lyrics)\n"},
        {"o.flac --tag track=abc",
         "drelvox: --tag track=abc: track takes a number, or a number and a total (3 or 3/12)" +
             help},
        {"o.flac --tag discnumber=1/", "drelvox: --tag discnumber=1/: disc takes a number, or a "
                                       "number and a total (3 or 3/12)" +
                                           help},
        {"o.wav --strict --tag title=x",
         "drelvox: --tag is not available with --strict, which writes no tags\n"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(fixtures::Run("cd '" + dir.Path("") + "' && " + Cli() + " convert in.wav " +
                                    c.args + " 2>&1 >/dev/null",
                                &err),
                  2)
            << c.args;
        EXPECT_EQ(err, c.said) << c.args;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), {}), 1);
}

// -n refuses an existing output before anything opens it; -y, the default,
// overwrites; -v prints the chain and -q nothing else.
TEST(Cli, NoClobberKeepsAnExistingOutputAndVerboseShowsTheChain) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 0.5));
    const std::string output = dir.Path("out.mp3");
    std::ofstream(output) << "keep me";
    std::string err;
    EXPECT_EQ(fixtures::Run(Cli() + " convert '" + input + "' '" + output + "' -n 2>&1", &err), 1);
    EXPECT_EQ(err, "drelvox: " + output + " exists; not overwritten (--no-clobber)\n");
    EXPECT_EQ(fixtures::ReadBytes(output), "keep me");
    err.clear();
    ASSERT_EQ(fixtures::Run(Cli() + " convert '" + input + "' '" + output +
                                "' -y -q -v --rate 16000 --volume 50 2>&1",
                            &err),
              0);
    EXPECT_EQ(err, "drelvox: " + input + ": WAV (PCM), 8000 Hz, 1 ch, 16 bit, 500 ms\n" +
                       "drelvox: volume 50%, resampled, -> " + output +
                       ": mp3, 16000 Hz, 1 ch, 128 kbit/s\n");
    EXPECT_EQ(fixtures::DecodeWithFfmpeg(output).rate, 16000);
}

// -v says what the file holds where the encoder chooses for itself: the
// rate and bit rate LAME writes, AMR's 8 kHz mono, Opus's 48 kHz; an AAC
// bit rate in place of the quality, and the layout AAC states for quad.
TEST(Cli, VerboseShowsTheOutputAsWritten) {
    REQUIRE_TOOLS("ffprobe");
    TempDir dir;
    fixtures::WriteWav(dir.Path("in.wav"), fixtures::Sine(44100, 2, 440, 0.5));
    fixtures::WriteWav(dir.Path("quad.wav"), fixtures::Sine(44100, 4, 440, 0.5));
    const struct {
        const char* file;
        const char* options;
        const char* written; // the chain's output, after the name
        const char* probed;  // ffprobe's rate, channels and bit rate, as far as given
        const char* input = "in.wav";
    } cases[] = {
        {"o.mp3", "--strict --rate 1000000", "resampled, -> OUT: mp3, 48000 Hz, 2 ch, 128 kbit/s",
         "48000,2,128000"},
        {"o.mp3", "--bitrate 999", "-> OUT: mp3, 44100 Hz, 2 ch, 320 kbit/s", "44100,2,320000"},
        {"o.mp3", "--bitrate 1", "resampled, -> OUT: mp3, 8000 Hz, 2 ch, 8 kbit/s", "8000,2,8000"},
        {"o.amr", "", "resampled, -> OUT: amr, 8000 Hz, 1 ch, mode 7", "8000,1,"},
        {"o.opus", "", "resampled, -> OUT: opus, 48000 Hz, 2 ch, 96 kbit/s", "48000,2,"},
        {"o.m4a", "--bitrate 128", "-> OUT: mp4, 44100 Hz, 2 ch, 128 kbit/s", nullptr},
        {"o.m4a", "", "-> OUT: mp4, 44100 Hz, 2 ch, quality 100", nullptr},
        {"o.m4a", "", "-> OUT: mp4, 44100 Hz, 5 ch, quality 100", "44100,5,", "quad.wav"},
        {"o.aac", "--channels 2", "-> OUT: aac, 44100 Hz, 2 ch, quality 100", "44100,2,",
         "quad.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.options);
        const std::string output = dir.Path(c.file);
        std::string err;
        ASSERT_EQ(fixtures::Run(Cli() + " convert -q -v '" + dir.Path(c.input) + "' '" + output +
                                    "' " + c.options + " 2>&1",
                                &err),
                  0)
            << err;
        std::string written = c.written;
        written.replace(written.find("OUT"), 3, output);
        EXPECT_NE(err.find("drelvox: " + written + "\n"), std::string::npos) << err;
        if (!c.probed)
            continue;
        std::string probed;
        fixtures::Run("ffprobe -v error -show_entries stream=sample_rate,channels,bit_rate "
                      "-of csv=p=0 '" +
                          output + "'",
                      &probed);
        EXPECT_EQ(probed.rfind(c.probed, 0), 0u) << probed;
    }
}

// A selection that starts at or past the input's end converts nothing: the
// output is a whole empty file, with a warning, and `info` reads it back as
// holding no sound, in the layout it was written with.
TEST(Cli, ASelectionPastTheEndWritesAnEmptyFileAndSaysSo) {
    TempDir dir;
    const std::string mono = dir.Path("mono.wav"), six = dir.Path("six.wav");
    fixtures::WriteWav(mono, fixtures::Sine(8000, 1, 440, 0.5));
    fixtures::WriteWav(six, fixtures::Sine(48000, 6, 440, 0.5));
    const struct {
        const std::string& input;
        const char* output;
        const char* info; // what `info --json` begins with
    } cases[] = {
        {mono, "out.wav", "\"duration_ms\": 0, \"channels\": 1, \"sample_rate\": 8000"},
        {mono, "out.flac", "\"duration_ms\": 0, \"channels\": 1, \"sample_rate\": 8000"},
        {mono, "out.mp3", "\"duration_ms\": 0, \"channels\": 1, \"sample_rate\": 8000"},
        {mono, "out.ogg", "\"duration_ms\": 0, \"channels\": 1, \"sample_rate\": 8000"},
        {mono, "out.opus", "\"duration_ms\": 0, \"channels\": 1, \"sample_rate\": 48000"},
        {mono, "out.m4a", "\"duration_ms\": 0, \"channels\": 1, \"sample_rate\": 8000"},
        {mono, "out.aac", "\"duration_ms\": 0, \"channels\": 1, \"sample_rate\": 8000"},
        {mono, "out.amr", "\"duration_ms\": 0, \"channels\": 1, \"sample_rate\": 8000"},
        {six, "out.wav", "\"duration_ms\": 0, \"channels\": 6, \"sample_rate\": 48000"},
        {six, "out.flac", "\"duration_ms\": 0, \"channels\": 6, \"sample_rate\": 48000"},
        {six, "out.ogg", "\"duration_ms\": 0, \"channels\": 6, \"sample_rate\": 48000"},
        {six, "out.opus", "\"duration_ms\": 0, \"channels\": 6, \"sample_rate\": 48000"},
        {six, "out.m4a", "\"duration_ms\": 0, \"channels\": 6, \"sample_rate\": 48000"},
        {six, "out.mp3", "\"duration_ms\": 0, \"channels\": 2, \"sample_rate\": 48000"},
    };
    // libvorbisenc's leak of its six-channel setup is excused where the
    // build checks for leaks.
    const std::string excuse = "LSAN_OPTIONS=print_suppressions=0:suppressions='" +
                               fixtures::SourceDir() + "/tests/lsan.supp' ";
    for (const auto& c : cases) {
        for (const char* begin : {"500", "2000"}) {
            SCOPED_TRACE(c.input + " to " + c.output + " from " + begin);
            const std::string output = dir.Path(c.output);
            std::string err;
            ASSERT_EQ(fixtures::Run(excuse + Cli() + " convert -q '" + c.input + "' '" + output +
                                        "' --begin " + begin + " 2>&1",
                                    &err),
                      0)
                << err;
            EXPECT_EQ(err, "drelvox: warning: the selection holds no sound: --begin " +
                               std::string(begin) + " ms is at or past the end of " + c.input +
                               " (500 ms); " + output + " holds none\n");
            std::string info;
            EXPECT_EQ(fixtures::Run(Cli() + " info --json '" + output + "' 2>&1", &info), 0)
                << info;
            EXPECT_EQ(info.rfind(std::string("{") + c.info + ",", 0), 0u) << info;
        }
    }
    std::string err;
    ASSERT_EQ(fixtures::Run(Cli() + " convert -q '" + mono + "' '" + dir.Path("some.wav") +
                                "' --begin 499 2>&1",
                            &err),
              0);
    EXPECT_EQ(err, "");
}

// An Ogg Opus stream's length as heard: its last granule position less the
// pre-skip the decoder drops.
TEST(Cli, InfoGivesAnOpusFilesLengthWithoutThePreSkip) {
    TempDir dir;
    for (int rate : {48000, 44100, 16000}) {
        SCOPED_TRACE(rate);
        const std::string input = dir.Path("in.wav"), output = dir.Path("out.opus");
        fixtures::WriteWav(input, fixtures::Sine(rate, 2, 440, 3.0));
        ASSERT_EQ(fixtures::Run(Cli() + " convert -q '" + input + "' '" + output + "'"), 0);
        std::string info;
        ASSERT_EQ(fixtures::Run(Cli() + " info --json '" + output + "'", &info), 0);
        EXPECT_EQ(info.rfind("{\"duration_ms\": 3000, ", 0), 0u) << info;
    }
}

// Opus codes at 48 kHz: an output of N input samples decodes there to
// exactly N at 48 kHz input, and to the 48 kHz samples that cover them at
// another rate (a part of a sample counting as one), while opusdec, which
// decodes back to the input's rate, gives exactly N; odd lengths, one
// sample, and 5.1's mapping alike.
TEST(Cli, OpusOutputsDecodeToExactlyTheInputsLength) {
    REQUIRE_TOOLS("ffmpeg", "opusdec");
    TempDir dir;
    const struct {
        int rate, channels;
        size_t frames;
    } cases[] = {
        {48000, 2, 1},     {48000, 2, 959},   {48000, 2, 961},   {48000, 2, 48001},
        {48000, 1, 12345}, {48000, 6, 48001}, {44100, 2, 1},     {44100, 2, 881},
        {44100, 2, 883},   {44100, 2, 44101}, {44100, 6, 11341}, {22050, 1, 12345},
    };
    const std::string excuse = "LSAN_OPTIONS=print_suppressions=0:suppressions='" +
                               fixtures::SourceDir() + "/tests/lsan.supp' ";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " samples of " + std::to_string(c.channels) +
                     " channels at " + std::to_string(c.rate) + " Hz");
        fixtures::Audio source = fixtures::Sine(c.rate, c.channels, 440, 2.0);
        source.samples.resize(c.frames * static_cast<size_t>(c.channels));
        const std::string input = dir.Path("in.wav"), output = dir.Path("out.opus");
        fixtures::WriteWav(input, source);
        ASSERT_EQ(fixtures::Run(excuse + Cli() + " convert -q '" + input + "' '" + output + "'"),
                  0);
        const auto rate = static_cast<size_t>(c.rate);
        EXPECT_EQ(fixtures::DecodeWithFfmpeg(output).Frames(),
                  (c.frames * 48000 + rate - 1) / rate);
        const std::string back = dir.Path("back.wav");
        ASSERT_EQ(fixtures::Run("opusdec --quiet '" + output + "' '" + back + "'"), 0);
        const fixtures::Audio decoded = fixtures::DecodeWithFfmpeg(back);
        EXPECT_EQ(decoded.rate, c.rate);
        EXPECT_EQ(decoded.Frames(), c.frames);
    }
}

// -n refuses any name that is taken, a link included whether or not it
// leads anywhere, in a single conversion and in a batch: exit 1, nothing
// created, nothing written through the link.
TEST(Cli, NoClobberRefusesEveryTakenNameALinkToNowhereToo) {
    TempDir dir;
    const std::string input = dir.Path("s.wav");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 0.2));
    std::filesystem::create_directory(dir.Path("real"));
    std::ofstream(dir.Path("real/old.mp3")) << "keep me";
    const struct {
        const char* kind;
        const char* target; // of the link; null: a file of its own
    } cases[] = {{"a link to nowhere", "real/new.mp3"},
                 {"a file", nullptr},
                 {"a link to a file", "real/old.mp3"}};
    for (const auto& c : cases) {
        const std::string out = dir.Path("o/s.mp3");
        std::filesystem::create_directory(dir.Path("o"));
        if (c.target)
            std::filesystem::create_symlink(dir.Path(c.target), out);
        else
            std::ofstream(out) << "keep me";
        std::string err;
        EXPECT_EQ(fixtures::Run(Cli() + " convert -n -q '" + input + "' '" + out + "' 2>&1", &err),
                  1)
            << c.kind;
        EXPECT_EQ(err, "drelvox: " + out + " exists; not overwritten (--no-clobber)\n") << c.kind;
        err.clear();
        EXPECT_EQ(fixtures::Run(Cli() + " convert -n -q '" + input + "' --to mp3 --out-dir '" +
                                    dir.Path("o") + "' 2>&1",
                                &err),
                  1)
            << c.kind;
        EXPECT_EQ(err,
                  "drelvox: failed: " + input + ": Its output " + out + " exists (--no-clobber).\n")
            << c.kind;
        EXPECT_FALSE(std::filesystem::exists(dir.Path("real/new.mp3"))) << c.kind;
        EXPECT_EQ(fixtures::ReadBytes(c.target ? dir.Path("real/old.mp3") : out), "keep me")
            << c.kind;
        std::filesystem::remove_all(dir.Path("o"));
    }
}

// An input that is a FIFO is refused at once by every command, before
// anything opens it (an open would wait for a writer that never comes).
TEST(Cli, AFifoInputIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.Path("f.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string refused = "Cannot access input file.\n" + fifo + ": not a regular file\n";
    const struct {
        std::string args;
        std::string said;
    } cases[] = {
        {"info '" + fifo + "'", refused},
        {"play '" + fifo + "' --device null -q", refused},
        {"convert '" + fifo + "' '" + dir.Path("a.mp3") + "' -q", refused},
        {"convert '" + fifo + "' --to mp3 --out-dir '" + dir.Path("o") + "' -q",
         "drelvox: failed: " + fifo + ": Cannot access input file.\ndrelvox: " + fifo +
             ": not a regular file\n"},
    };
    for (const auto& c : cases) {
        std::string err;
        // Killed, not asked to stop, should it hang: a stop signal only
        // asks the job to finish.
        EXPECT_EQ(fixtures::Run("timeout -s KILL 20 " + Cli() + " " + c.args + " 2>&1", &err), 1)
            << c.args;
        EXPECT_EQ(err, c.said) << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("a.mp3")));
}

// "-" reads standard input (named by its content) and writes standard
// output in every format; a reader that leaves early makes a write error,
// not a death by SIGPIPE; the private files are gone however the job ends.
TEST(Cli, StandardStreamsForEveryFormatLeaveNoFilesBehind) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(44100, 2, 440, 1.0));
    std::filesystem::create_directory(dir.Path("tmp"));
    const std::string cli = "TMPDIR='" + dir.Path("tmp") + "' " + Cli();
    auto leftBehind = [&] {
        return std::distance(std::filesystem::directory_iterator(dir.Path("tmp")), {});
    };
    const struct {
        const char* format;
        const char* codec; // as ffprobe names it
    } cases[] = {{"wav", "pcm_s16le"},
                 {"mp3", "mp3"},
                 {"ogg", "vorbis"},
                 {"aac", "aac"},
                 {"mp4", "aac"},
                 {"amr", "amr_nb"},
                 {"mmf --rate 8000", "adpcm_yamaha"},
                 {"wma", "wmav2"}};
    for (const auto& c : cases) {
        std::string codec;
        fixtures::Run(cli + " convert '" + input + "' - --format " + c.format +
                          " | ffprobe -v error -show_entries stream=codec_name -of csv=p=0 -",
                      &codec);
        EXPECT_EQ(codec, std::string(c.codec) + "\n") << c.format;
        EXPECT_EQ(leftBehind(), 0) << c.format;
    }
    ASSERT_EQ(fixtures::Run(cli + " convert '" + input + "' '" + dir.Path("in.mp3") + "' -q"), 0);
    ASSERT_EQ(fixtures::Run("cat '" + dir.Path("in.mp3") + "' | " + cli + " convert - '" +
                            dir.Path("back.wav") + "'"),
              0);
    ASSERT_EQ(fixtures::Run(cli + " convert '" + dir.Path("in.mp3") + "' '" +
                            dir.Path("named.wav") + "'"),
              0);
    EXPECT_EQ(fixtures::ReadBytes(dir.Path("back.wav")),
              fixtures::ReadBytes(dir.Path("named.wav")));
    const std::string err = dir.Path("err.txt"), status = dir.Path("status.txt");
    fixtures::Run("{ " + cli + " convert '" + input + "' - --format wav 2>'" + err +
                  "'; echo $? >'" + status + "'; } | head -c 100 >/dev/null");
    EXPECT_EQ(fixtures::ReadBytes(status), "1\n");
    EXPECT_EQ(fixtures::ReadBytes(err), "Write error.\n-: Broken pipe\n");
    // Ctrl-C while standard input is still being read.
    // The shell holds the FIFO open for writing and never writes, so the
    // command is still reading when the signal comes: it is sent once the
    // command holds the private file being filled.
    const std::string feed = dir.Path("feed");
    EXPECT_EQ(fixtures::Run("mkfifo '" + feed + "' && exec 3<>'" + feed + "'; " + cli +
                            " convert - '" + dir.Path("x.wav") + "' <'" + feed +
                            "' & pid=$!; for i in $(seq 3000); do ls -l /proc/$pid/fd | grep -q '" +
                            dir.Path("tmp") +
                            "/' && break; sleep 0.01; done; kill -INT $pid; "
                            "wait $pid"),
              130);
    EXPECT_EQ(leftBehind(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("x.wav")));
}

// Formats written front to back go onto a pipe as they come: with no
// temporary folder to spool to, they still work, and a WAV carries the
// streaming sizes with the same samples as a file. The formats whose writer
// goes back into its file need that folder.
TEST(Cli, StandardOutputTakesForwardFormatsStraight) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 1.0));
    const std::string cli = "TMPDIR='" + dir.Path("none") + "' " + Cli();
    const struct {
        const char* format;
        bool straight;
    } cases[] = {{"wav", true}, {"mp3", true},  {"ogg", true},  {"aac", true},
                 {"amr", true}, {"mp4", false}, {"wma", false}, {"mmf", false}};
    for (const auto& c : cases) {
        const std::string out = dir.Path(std::string("out.") + c.format);
        const std::string status = dir.Path("status");
        fixtures::Run("{ " + cli + " convert '" + input + "' - --format " + c.format +
                      " -q 2>/dev/null; echo $? >'" + status + "'; } | cat >'" + out + "'");
        EXPECT_EQ(fixtures::ReadBytes(status), c.straight ? "0\n" : "1\n") << c.format;
        EXPECT_EQ(std::filesystem::file_size(out) > 0, c.straight) << c.format;
    }
    const std::string piped = fixtures::ReadBytes(dir.Path("out.wav"));
    ASSERT_GE(piped.size(), 44u);
    EXPECT_EQ(piped.substr(4, 4), std::string(4, '\xFF'));
    EXPECT_EQ(piped.substr(40, 4), std::string(4, '\xFF'));
    ASSERT_EQ(fixtures::Run(Cli() + " convert '" + input + "' '" + dir.Path("file.wav") + "' -q"),
              0);
    const std::string file = fixtures::ReadBytes(dir.Path("file.wav"));
    EXPECT_EQ(piped.substr(44), file.substr(44));
    EXPECT_EQ(piped.substr(8, 32), file.substr(8, 32));
}

// A third stop signal ends the process at once; the private file standing
// in for standard output goes with it. Caught while the finished MP4 is
// being copied out to a reader that takes one byte and then waits.
TEST(Cli, AThirdStopSignalLeavesNoSpoolFile) {
    TempDir dir;
    const std::string input = dir.Path("noise.wav");
    fixtures::WriteWav(input, fixtures::Sweeps(44100, 2, 20.0)); // more than a pipe holds
    std::filesystem::create_directory(dir.Path("tmp"));
    const std::string pid = dir.Path("pid"), started = dir.Path("started");
    fixtures::Run("{ sh -c 'echo $$ >\"$0\"; exec \"$@\"' '" + pid + "' env TMPDIR='" +
                  dir.Path("tmp") + "' " + Cli() + " convert '" + input +
                  "' - --format mp4 -q 2>/dev/null | { head -c 1 >/dev/null; touch '" + started +
                  "'; sleep 5; } >/dev/null & } ; while [ ! -e '" + started +
                  "' ]; do sleep 0.05; done; "
                  "for i in 1 2 3; do kill -INT $(cat '" +
                  pid +
                  "'); sleep 0.05; done; "
                  "while kill -0 $(cat '" +
                  pid + "') 2>/dev/null; do sleep 0.05; done");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("tmp")), {}), 0);
}

TEST(Cli, ConvertWritesTheRequestedWidth) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 0.5));
    const std::string output = dir.Path("out.wav");
    ASSERT_EQ(fixtures::Run(Cli() + " convert '" + input + "' '" + output + "' --bits 24 --quiet"),
              0);
    EXPECT_EQ(fixtures::ReadWav(output).bits, 24);
    std::string err;
    EXPECT_EQ(fixtures::Run(Cli() + " convert '" + input + "' /dev/full 2>&1", &err), 1);
    EXPECT_EQ(err, "Write error.\n/dev/full: No space left on device\n");
}

// File names are bytes to the file system: names in UTF-8, any script, and
// names that are not UTF-8 at all reach the files as given, and a failure
// names the file as given.
TEST(Cli, NonAsciiFileNamesReachTheFilesAsGiven) {
    const struct {
        const char* input;
        const char* output;
    } cases[] = {{"ñame-日本.wav", "salida-日本.wav"}, {"ni\xf1o-latin1.wav", "out-\xe9\xff.wav"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        const std::string input = dir.Path(c.input);
        const std::string output = dir.Path(c.output);
        fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 0.5));
        std::string info;
        ASSERT_EQ(fixtures::Run(Cli() + " info '" + input + "' --json", &info), 0);
        EXPECT_EQ(info.rfind("{\"duration_ms\": 500,", 0), 0u) << info;
        ASSERT_EQ(fixtures::Run(Cli() + " convert '" + input + "' '" + output + "' --quiet"), 0);
        EXPECT_EQ(fixtures::ReadWav(output).Frames(), 4000u);
        const std::string missing = dir.Path(std::string("no-") + c.input);
        std::string err;
        EXPECT_EQ(fixtures::Run(Cli() + " convert '" + missing + "' '" + output + "' 2>&1", &err),
                  1);
        EXPECT_EQ(err, "Cannot access input file.\n" + missing + ": No such file or directory\n");
    }
}

TEST(Cli, HelpIsAvailableEverywhere) {
    for (std::string command :
         {"--help", "info --help", "convert --help", "play --help", "caps --help"}) {
        std::string out;
        EXPECT_EQ(fixtures::Run(Cli() + " " + command, &out), 0) << command;
        EXPECT_NE(out.find("usage: drelvox"), std::string::npos) << command;
    }
}

TEST(Cli, CapsPrintsTheAvailabilityAnswersAndTheFormats) {
    std::string out;
    ASSERT_EQ(fixtures::Run(Cli() + " caps", &out), 0);
    const std::string answers = "decode wma: yes\nencode wma: yes\nencode mmf: yes\n"
                                "note: wma --vbr runs two passes but encodes at the bit rate "
                                "given, as its average\n";
    EXPECT_EQ(out.substr(0, answers.size()), answers);
    for (const char* line : {"\nread: wav mp3 ogg aac mp4 amr", "\nwrite: wav mp3 ogg aac mp4 amr"})
        EXPECT_NE(out.find(line), std::string::npos) << out;
    // What the FFmpeg fallback reads is read too.
    const size_t read = out.find("\nread:");
    const std::string readLine = out.substr(read, out.find('\n', read + 1) - read) + " ";
    for (const char* format : {" flac ", " opus ", " aiff ", " caf ", " alac ", " wavpack "})
        EXPECT_NE(readLine.find(format), std::string::npos) << format << " in" << readLine;
}

// The output's extension picks the method unless --format names one; the
// method's options reach its encoder.
// Without --rate, an MP3 takes the input's rate, but never less than the
// lowest MPEG audio rate: the chain resamples up to 8000 Hz, from 1 Hz too.
TEST(Cli, Mp3WithoutARateIsAtLeastEightKilohertz) {
    TempDir dir;
    for (int rate : {1, 400, 999, 7999, 8000, 11025}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
            const std::string input = dir.Path("in.wav");
            fixtures::WriteWav(input, fixtures::Sine(rate, channels, rate / 5.0, 3.0));
            const std::string output = dir.Path("out.mp3");
            std::string err;
            const int status = fixtures::Run(
                Cli() + " convert '" + input + "' '" + output + "' --quiet 2>&1", &err);
            ASSERT_EQ(status, 0) << err;
            std::string probed;
            fixtures::Run(
                "ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 '" +
                    output + "'",
                &probed);
            EXPECT_EQ(probed,
                      std::to_string(std::max(rate, 8000)) + "," + std::to_string(channels) + "\n");
            const fixtures::Audio decoded = fixtures::DecodeWithFfmpeg(output);
            EXPECT_NEAR(static_cast<double>(decoded.Frames()) / decoded.rate, 3.0, 0.2);
            std::filesystem::remove(output);
        }
    }
}

TEST(Cli, ConvertChoosesTheMethodByExtensionOrFormat) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(44100, 2, 440, 1.0));
    const struct {
        std::string output, options;
        const char* codec; // as ffprobe names it
        int rate, channels;
    } cases[] = {
        {"a.mp3", "--bitrate 64 --rate 22050", "mp3", 22050, 2},
        {"b.ogg", "--quality 20 --channels 1", "vorbis", 44100, 1},
        {"c.MP3", "--vbr --channels 1 --rate 16000", "mp3", 16000, 1},
        {"d.dat", "--format ogg", "vorbis", 44100, 2},
        {"e.ogg", "--format wav --bits 8", "pcm_u8", 44100, 2},
        {"f.aac", "--quality 80 --rate 22050", "aac", 22050, 2},
        {"g.m4a", "--channels 1", "aac", 44100, 1},
        {"h.dat", "--format mp4 --rate 32000", "aac", 32000, 2},
        {"i.wma", "", "wmav2", 44100, 2},
        {"j.dat", "--format wma --vbr --channels 1 --rate 22050 --bitrate 32", "wmav2", 22050, 1},
        {"k.flac", "--level 8", "flac", 44100, 2},
        {"l.dat", "--format flac --bits 24 --channels 1 --rate 48000", "flac", 48000, 1},
        {"m.opus", "--bitrate 64", "opus", 48000, 2},
        {"n.dat", "--to opus --channels 1", "opus", 48000, 1},
    };
    for (const auto& c : cases) {
        const std::string output = dir.Path(c.output);
        const std::string files = " '" + input + "' '" + output + "' ";
        ASSERT_EQ(fixtures::Run(Cli() + " convert" + files + c.options), 0) << c.output;
        std::string codec;
        fixtures::Run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + output +
                          "'",
                      &codec);
        EXPECT_EQ(codec, std::string(c.codec) + "\n") << c.output;
        const fixtures::Audio decoded = fixtures::DecodeWithFfmpeg(output);
        EXPECT_EQ(decoded.rate, c.rate) << c.output;
        EXPECT_EQ(decoded.channels, c.channels) << c.output;
        EXPECT_NEAR(static_cast<double>(decoded.Frames()) / c.rate, 1.0, 0.1) << c.output;
    }
}

TEST(Cli, OptionsOutsideTheirMethodAreUsageErrorsAndMissingEncodersFail) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 0.2));
    for (const char* args : {"o.mp3 --bits 16",
                             "o.wav --bitrate 64",
                             "o.wav --vbr",
                             "o.mp3 --quality 5",
                             "o.ogg --adpcm",
                             "o.ogg --pcm",
                             "o.mmf --adpcm --pcm",
                             "o.wav --mode 3",
                             "o.amr --rate 8000",
                             "o.amr --mode 8",
                             "o.wav --strict --format flac",
                             "o.flac --strict",
                             "o.opus --strict",
                             "o.opus --vbr",
                             "o.mp3 --level 3",
                             "o.wav --format",
                             "o.wav --bits 32x",
                             "o.wav --bits f",
                             "o.flac --bits 32f",
                             "o.mp3 --bits 32f",
                             "o.wav --strict --bits 32f"}) {
        std::string err;
        EXPECT_EQ(fixtures::Run(Cli() + " convert '" + input + "' " + dir.Path("") + args +
                                    " 2>&1 >/dev/null",
                                &err),
                  2)
            << args;
        EXPECT_FALSE(err.empty()) << args;
    }
    // A float width the format does not write: the error names those it does.
    std::string widths;
    EXPECT_EQ(fixtures::Run(Cli() + " convert '" + input + "' " + dir.Path("o.wav") +
                                " --bits 16f 2>&1 >/dev/null",
                            &widths),
              2);
    EXPECT_EQ(widths, "drelvox: --bits 16f: wav takes 8, 16, 24 or 32, float 32f or 64f; see "
                      "'drelvox convert --help'\n");
    // A bit rate the WMA codec does not offer at 8 kHz mono: the control's
    // text, then the command's hint with the ones it does offer.
    std::string err;
    EXPECT_EQ(fixtures::Run(Cli() + " convert '" + input + "' '" + dir.Path("o.wma") +
                                "' --bitrate 100 2>&1",
                            &err),
              1);
    EXPECT_EQ(err, "Conversion is not possible.\n"
                   "drelvox: wma at 8000 Hz, 1 ch offers --bitrate 24 or 32 (kbit/s)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("o.wma")));
    // Unasked, the bit rate is the offered one nearest the default.
    err.clear();
    EXPECT_EQ(
        fixtures::Run(Cli() + " convert '" + input + "' '" + dir.Path("o.wma") + "' -v 2>&1", &err),
        0);
    EXPECT_NE(err.find(": wma, 8000 Hz, 1 ch, 32 kbit/s\n"), std::string::npos) << err;
}

// The command, its library and the SMAF libraries work from any folder they
// are copied to together; a copy missing a SMAF library, or holding a broken
// one, refuses MMF output with the library's code and creates nothing.
TEST(Cli, MmfOutputNeedsBothSmafLibrariesBesideTheCommand) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::SpeechLike(8000, 1.0));
    const std::filesystem::path built = std::filesystem::path(Cli()).parent_path();
    const std::string wsc = "wscma5.dll", converter = "CnvMA5SMAF.dll";
    const struct {
        const char* folder;
        std::vector<std::pair<std::string, std::string>> copies; // name, copy of
        const char* error;                                       // null: converts
    } cases[] = {
        {"whole", {{wsc, wsc}, {converter, converter}}, nullptr},
        {"no-wsc", {{converter, converter}}, "Dynamic-link library wscma5.dll was not found.\n"},
        {"no-converter", {{wsc, wsc}}, "Dynamic-link library CnvMA5SMAF.dll was not found.\n"},
        {"broken-wsc",
         {{wsc, converter}, {converter, converter}},
         "Library wscma5.dll is corrupted.\n"},
    };
    for (const auto& c : cases) {
        const std::string folder = dir.Path(c.folder);
        std::filesystem::create_directory(folder);
        for (const char* binary : {"drelvox", "libdrelvox.so.1"})
            std::filesystem::copy_file(built / binary, folder + "/" + binary);
        for (const auto& [name, original] : c.copies)
            std::filesystem::copy_file(built / original, folder + "/" + name);
        const std::string command = "'" + folder + "/drelvox'";
        const std::string output = folder + "/out.mmf";

        std::string caps;
        ASSERT_EQ(fixtures::Run(command + " caps", &caps), 0) << c.folder;
        EXPECT_NE(caps.find(c.error ? "encode mmf: no" : "encode mmf: yes"), std::string::npos)
            << c.folder;
        std::string err;
        EXPECT_EQ(fixtures::Run(command + " convert '" + input + "' '" + output + "' 2>&1", &err),
                  c.error ? 1 : 0)
            << c.folder;
        EXPECT_EQ(err, c.error ? c.error : "") << c.folder;
        EXPECT_EQ(std::filesystem::exists(output), c.error == nullptr) << c.folder;
    }
}

// FFmpeg's libraries cost every process that maps them a hundred more
// libraries: only a job that needs them (MP4, WMA) may load the module that
// links them. The loader's own trace shows what each run mapped.
TEST(Cli, OnlyMp4AndWmaJobsLoadFfmpeg) {
    TempDir dir;
    fixtures::WriteWav(dir.Path("in.wav"), fixtures::Sine(22050, 2, 440, 0.5));
    const struct {
        std::string args;
        bool loadsFfmpeg;
    } cases[] = {
        {"--help", false},
        {"info " + dir.Path("in.wav"), false},
        {"convert " + dir.Path("in.wav") + " " + dir.Path("a.mp3"), false},
        {"convert " + dir.Path("a.mp3") + " " + dir.Path("b.ogg"), false},
        {"convert " + dir.Path("b.ogg") + " " + dir.Path("c.wav"), false},
        {"convert " + dir.Path("in.wav") + " " + dir.Path("d.m4a"), true},
        {"info " + dir.Path("d.m4a"), true},
    };
    for (const auto& c : cases) {
        std::string trace;
        ASSERT_EQ(
            fixtures::Run("LD_DEBUG=files " + Cli() + " " + c.args + " 2>&1 >/dev/null", &trace), 0)
            << c.args;
        EXPECT_EQ(trace.find("libdrelvox-ffmpeg.so") != std::string::npos, c.loadsFfmpeg) << c.args;
        EXPECT_EQ(trace.find("file=libavcodec") != std::string::npos, c.loadsFfmpeg) << c.args;
    }
}

// Without the FFmpeg module beside the library (missing, or a file that is
// no library), MP4 and WMA are absent and say so; every other format works.
TEST(Cli, WithoutTheFfmpegModuleOnlyMp4AndWmaAreUnavailable) {
    TempDir dir;
    const std::string wav = dir.Path("in.wav");
    fixtures::WriteWav(wav, fixtures::Sine(44100, 2, 440, 0.5));
    const std::string m4a = dir.Path("in.m4a"), wma = dir.Path("in.wma");
    // A rate and width every encoder takes, AMR's and MMF's included.
    const std::string speech = dir.Path("speech.wav");
    fixtures::WriteWav(speech, fixtures::SpeechLike(8000, 0.5));
    ASSERT_EQ(fixtures::Run(Cli() + " convert '" + wav + "' '" + m4a + "' --quiet"), 0);
    ASSERT_EQ(fixtures::Run(Cli() + " convert '" + wav + "' '" + wma + "' --quiet"), 0);
    const std::filesystem::path built = std::filesystem::path(Cli()).parent_path();

    for (const char* module : {"", "junk"}) {
        const std::string folder = dir.Path(*module ? "unloadable" : "missing");
        std::filesystem::create_directory(folder);
        for (const char* binary : {"drelvox", "libdrelvox.so.1", "wscma5.dll", "CnvMA5SMAF.dll"})
            std::filesystem::copy_file(built / binary, folder + "/" + binary);
        if (*module)
            std::ofstream(folder + "/libdrelvox-ffmpeg.so") << module;
        const std::string command = "'" + folder + "/drelvox'";

        std::string caps;
        ASSERT_EQ(fixtures::Run(command + " caps", &caps), 0) << folder;
        const std::string missing =
            folder + "/libdrelvox-ffmpeg.so " + (*module ? "cannot be loaded" : "is missing");
        const std::string answers =
            "decode wma: no\nencode wma: no\nencode mmf: yes\nunavailable: mp4 wma (" + missing +
            ")\n";
        EXPECT_EQ(caps.substr(0, answers.size()), answers);

        // Each output is read back, so both directions of every codec run.
        for (const char* format : {"wav", "mp3", "ogg", "amr", "aac", "mmf"}) {
            const std::string output = folder + "/out." + format;
            std::string err;
            EXPECT_EQ(
                fixtures::Run(command + " convert '" + speech + "' '" + output + "' --quiet 2>&1",
                              &err),
                0)
                << folder << " " << format << ": " << err;
            if (std::string(format) != "mmf") {
                EXPECT_EQ(fixtures::Run(command + " convert '" + output + "' '" + output +
                                        ".wav' --quiet"),
                          0)
                    << folder << " " << format;
            }
        }
        const struct {
            std::string input, output, text;
        } refused[] = {
            {wav, folder + "/out.m4a", "Conversion is not possible.\n"},
            {wav, folder + "/out.wma", "Unable to initialize WMA system.\n"},
            {m4a, folder + "/m4a.wav", "Cannot access input file.\n" + m4a + ": " + missing + "\n"},
            {wma, folder + "/wma.wav", "Unable to initialize WMA system.\n"},
        };
        for (const auto& r : refused) {
            std::string err;
            EXPECT_EQ(
                fixtures::Run(command + " convert '" + r.input + "' '" + r.output + "' 2>&1", &err),
                1)
                << r.output;
            EXPECT_EQ(err, r.text) << r.output;
            EXPECT_FALSE(std::filesystem::exists(r.output)) << r.output;
        }
    }
}

// What SMAF cannot carry, a rate the block takes but SMAF's wave data has no
// code for or more than 825 s, is refused before the output is touched: the
// library's text, exit 1 and an existing output as it was.
TEST(Cli, MmfConversionsTheLibraryWouldRefuseExitOneAndKeepTheOutput) {
    TempDir dir;
    const std::string tone = dir.Path("tone.wav"), tone16k = dir.Path("tone16k.wav");
    fixtures::WriteWav(tone, fixtures::Sine(8000, 1, 440, 0.5));
    fixtures::WriteWav(tone16k, fixtures::Sine(16000, 1, 440, 0.5));
    const std::string longInput = dir.Path("long.wav");
    fixtures::WriteSilentWav(longInput, 8000, 1, 826 * 8000 * 2);
    const std::string badRate = "MMF Encoding Error: Invalid Sampling Frequency.\n";
    const std::string tooLong = "MMF Encoding Error: Inadequate SMAF file playtime.\n";
    // After the control's text, the command's hint: the rates that work.
    const std::string adpcmRates =
        "drelvox: mmf (adpcm, 1 ch) takes --rate 4000, 8000, 11025 or 22050\n";
    const std::string pcmRates = "drelvox: mmf (pcm, 1 ch) takes --rate 4000, 8000 or 11025\n";
    const struct {
        std::string input;
        std::string options;
        std::string box;
        std::string hint;
    } cases[] = {
        {tone16k, "", badRate, adpcmRates},
        {tone, "--rate 6000 --channels 1", badRate, adpcmRates},
        {tone, "--rate 12000 --channels 1", badRate, adpcmRates},
        {tone, "--rate 16000 --channels 1", badRate, adpcmRates},
        {tone, "--rate 24000 --channels 1", badRate, adpcmRates},
        {tone, "--rate 12000 --channels 1 --pcm", badRate, pcmRates},
        {longInput, "", tooLong, ""},
        {longInput, "--begin 100", tooLong, ""},
    };
    const std::string output = dir.Path("exist.mmf");
    const std::string content = "an earlier result the user wants to keep";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " " + c.options);
        std::ofstream(output, std::ios::binary) << content;
        std::string err;
        EXPECT_EQ(fixtures::Run(Cli() + " convert '" + c.input + "' '" + output + "' " + c.options +
                                    " 2>&1",
                                &err),
                  1);
        EXPECT_EQ(err, c.box + "Undetermined error.\n" + c.hint);
        EXPECT_EQ(fixtures::ReadBytes(output), content);
    }
    // Refused by the control itself (stereo ADPCM cannot hold 44.1 kHz): its
    // text exactly, then the rates.
    const std::string stereo = dir.Path("stereo.wav");
    fixtures::WriteWav(stereo, fixtures::Sine(44100, 2, 440, 0.2));
    std::string err;
    EXPECT_EQ(fixtures::Run(Cli() + " convert '" + stereo + "' '" + output + "' 2>&1", &err), 1);
    EXPECT_EQ(err, "Conversion of source format is not possible.\n"
                   "drelvox: mmf (adpcm, 2 ch) takes --rate 4000, 8000 or 11025; mono "
                   "(--channels 1) takes more\n");

    // Converted in part, the long input fits: 200 s from its middle.
    EXPECT_EQ(fixtures::Run(Cli() + " convert '" + longInput + "' '" + output +
                            "' --begin 400000 --end 600000"),
              0);
    EXPECT_GT(std::filesystem::file_size(output), 200u * 4000);

    // PCM mode at a rate SMAF can carry converts.
    EXPECT_EQ(fixtures::Run(Cli() + " convert '" + tone + "' '" + dir.Path("p.mmf") + "' --pcm"),
              0);
    EXPECT_GT(std::filesystem::file_size(dir.Path("p.mmf")), 8000u);
}

// Starts the command with its output to /dev/null and its errors to
// `errors`; returns its process id.
pid_t Spawn(const std::string& command, const std::string& errors = "/dev/null") {
    const std::string line = "exec " + command + " >/dev/null 2>'" + errors + "'";
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    return pid;
}

int WaitStatus(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

int ExitStatus(pid_t pid) {
    const int status = WaitStatus(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The largest file process `pid` holds open in `folder` (`except`, its
// input, aside): what it writes, which has no name there until it is whole.
uintmax_t HeldBytes(pid_t pid, const std::string& folder, const std::string& except = "") {
    namespace fs = std::filesystem;
    uintmax_t most = 0;
    std::error_code error;
    const std::string inside = (fs::weakly_canonical(folder, error) / "").string();
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        std::error_code unread;
        const std::string target = fs::read_symlink(it->path(), unread).string();
        struct stat status {};
        if (!unread && target.starts_with(inside) && target != except &&
            stat(it->path().c_str(), &status) == 0 && S_ISREG(status.st_mode))
            most = std::max(most, static_cast<uintmax_t>(status.st_size));
    }
    return most;
}

// Waits until process `pid` has written `bytes` into a file of `folder`,
// so that its job is well under way.
void AwaitHeld(pid_t pid, const std::string& folder, uintmax_t bytes,
               const std::string& except = "") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (HeldBytes(pid, folder, except) < bytes && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Inputs that outlast any wait for a signal by far: the job converts some
// seconds of sound, long enough for the output to pass the size awaited (its
// first 64 KiB write, even as Ogg), then silence that costs the fixture
// nothing.
constexpr unsigned kLongSeconds = 1200;

TEST(Cli, CtrlCDuringAConversionLeavesAFinishedWavAndExits130) {
    TempDir dir;
    const std::string input = dir.Path("long.wav");
    fixtures::WriteWavEndingInSilence(input, fixtures::Sine(44100, 2, 440, 5.0), kLongSeconds);
    const std::string output = dir.Path("out.wav");
    const pid_t pid = Spawn(Cli() + " convert '" + input + "' '" + output + "' --rate 48000");
    // Interrupted once the conversion is well under way.
    AwaitHeld(pid, dir.Path(""), 512 * 1024, input);
    kill(pid, SIGINT);
    EXPECT_EQ(ExitStatus(pid), 130);

    std::ifstream in(output, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bytes.size(), 44u);
    auto field = [&](size_t at) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
        return value;
    };
    EXPECT_EQ(field(4), bytes.size() - 8);
    EXPECT_EQ(field(40), bytes.size() - 44);
    const fixtures::Audio partial = fixtures::ReadWav(output);
    EXPECT_EQ(partial.rate, 48000);
    EXPECT_GT(partial.Frames(), 0u);
    EXPECT_LT(partial.Frames(), kLongSeconds * 48000);
}

// SIGTERM and SIGHUP stop a conversion as Ctrl-C does: the output is
// finished and valid, and the exit status is the one a shell reports for the
// signal. A second signal while the stop is under way changes nothing; a
// third ends the process at once and says so.
TEST(Cli, StopSignalsFinishTheOutputAndExitWithTheSignalsStatus) {
    TempDir dir;
    const std::string input = dir.Path("long.wav");
    fixtures::WriteWavEndingInSilence(input, fixtures::Noise(44100, 2, 8.0), kLongSeconds);
    const struct {
        const char* name;
        std::vector<int> signals;
        const char* output;
        int exitStatus; // -1: killed by the last signal
    } cases[] = {
        {"SIGTERM", {SIGTERM}, "term.ogg", 143},
        {"SIGHUP", {SIGHUP}, "hup.wav", 129},
        {"SIGINT then SIGTERM", {SIGINT, SIGTERM}, "twice.wav", 130},
        {"three signals", {SIGHUP, SIGINT, SIGTERM}, "thrice.wav", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir.Path(c.output);
        const std::string errors = dir.Path("errors.txt");
        const pid_t pid =
            Spawn(Cli() + " convert '" + input + "' '" + output + "' --rate 48000", errors);
        AwaitHeld(pid, dir.Path(""), 64 * 1024, input);
        for (int signal : c.signals)
            kill(pid, signal);
        const int status = WaitStatus(pid);
        std::ifstream in(errors);
        const std::string said((std::istreambuf_iterator<char>(in)), {});
        if (c.exitStatus < 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << said;
            EXPECT_EQ(WTERMSIG(status), c.signals.back());
            EXPECT_NE(said.find("quitting at once"), std::string::npos) << said;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
        EXPECT_EQ(said, "");
        std::string problems;
        EXPECT_EQ(fixtures::Run("ffprobe -v error '" + output + "' 2>&1", &problems), 0);
        EXPECT_EQ(problems, "");
        const fixtures::Audio partial = fixtures::DecodeWithFfmpeg(output);
        EXPECT_GT(partial.Frames(), 0u);
        EXPECT_LT(partial.Frames(), kLongSeconds * 48000);
    }
}

// While another process holds the lock of an output it writes, a conversion
// onto it is refused and leaves it alone; once the lock is gone it goes on.
TEST(Cli, AnOutputLockedByAnotherProcessIsRefused) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 1000, 0.5));
    const std::string output = dir.Path("out.wav");
    const std::string content = "being written by another job";
    std::ofstream(output, std::ios::binary) << content;
    const int writer = open(output.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    for (const char* format : {"wav", "mp3", "ogg"}) {
        std::string err;
        EXPECT_EQ(fixtures::Run(Cli() + " convert '" + input + "' '" + output + "' --format " +
                                    format + " 2>&1",
                                &err),
                  1)
            << format;
        EXPECT_EQ(err, "Cannot access output file.\n" + output + ": Device or resource busy\n")
            << format;
        std::ifstream in(output, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), content) << format;
    }
    close(writer);
    EXPECT_EQ(fixtures::Run(Cli() + " convert '" + input + "' '" + output + "'"), 0);
    EXPECT_EQ(fixtures::ReadWav(output).Frames(), 4000u);
}

TEST(Cli, PlayRunsToTheEndOrUntilCtrlC) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(44100, 2, 440, 0.25));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fixtures::Run(Cli() + " play '" + input + "' --device null --volume 50"), 0);
    // The null device plays in real time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(225));

    // Only time can show that a looping play goes on past its input's end:
    // two passes and more.
    const pid_t pid = Spawn(Cli() + " play '" + input + "' --device null --loop");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    kill(pid, SIGINT);
    EXPECT_EQ(ExitStatus(pid), 130);

    std::string err;
    const std::string missing = dir.Path("missing.wav");
    EXPECT_EQ(fixtures::Run(Cli() + " play " + missing + " --device null 2>&1", &err), 1);
    EXPECT_EQ(err, "Cannot access input file.\n" + missing + ": No such file or directory\n");
}

// --device names any ALSA PCM. Without it, play fails with the device's
// reason rather than play silence and report success; silence is what
// --device null asks for. The configuration defines one PCM, with no card.
TEST(Cli, PlayTakesAnyAlsaDeviceAndFailsWithItsReasonWithoutIt) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 0.5));
    std::ofstream(dir.Path("asound.conf")) << "pcm.quiet { type null }\n";
    const struct {
        std::string device;
        int status;
        std::string said;
    } cases[] = {
        {"", 1, "Unable to initialize wave-out system:\ndefault: No such file or directory\n"},
        {"--device speaker", 1,
         "Unable to initialize wave-out system:\nspeaker: No such file or directory\n"},
        {"--device quiet", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        std::string err;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(fixtures::Run("ALSA_CONFIG_PATH='" + dir.Path("asound.conf") + "' " + Cli() +
                                    " play '" + input + "' " + c.device + " -q 2>&1",
                                &err),
                  c.status);
        if (c.status != 0) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
        }
        EXPECT_EQ(err, c.said);
    }
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An output takes the old file's place only once whole, tags included: a
// link keeps leading to it, a second name sees the new sound too, and a
// full disk (a file size limit here) leaves the old file as it was. No
// other file is left in the folder.
TEST(Cli, AnOutputReplacesTheOldFileOnlyWhenWhole) {
    TempDir dir;
    const std::string input = dir.Path("in.wav");
    fixtures::WriteWav(input, fixtures::Noise(44100, 2, 3.0));
    std::filesystem::create_directory(dir.Path("real"));
    const std::string old = "RIFF an old file";
    const std::string convert = Cli() + " convert -q '" + input + "' ";

    // A link: its target is replaced, the link kept.
    const std::string target = dir.Path("real/target.wav"), link = dir.Path("link.wav");
    std::ofstream(target, std::ios::binary) << old;
    std::filesystem::create_symlink("real/target.wav", link);
    ASSERT_EQ(fixtures::Run(convert + "'" + link + "' --tag title=Linked"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(fixtures::ReadWav(target).Frames(), 3u * 44100);
    std::string info;
    fixtures::Run(Cli() + " info '" + link + "'", &info);
    EXPECT_NE(info.find("title: Linked\n"), std::string::npos) << info;

    // Two names of one file: written in place, both see the new sound.
    const std::string first = dir.Path("first.wav"), second = dir.Path("second.wav");
    std::ofstream(first, std::ios::binary) << old;
    std::filesystem::create_hard_link(first, second);
    ASSERT_EQ(fixtures::Run(convert + "'" + first + "' --tag title=Twice"), 0);
    EXPECT_EQ(std::filesystem::hard_link_count(first), 2u);
    EXPECT_EQ(fixtures::ReadBytes(second), fixtures::ReadBytes(first));
    EXPECT_EQ(fixtures::ReadWav(second).Frames(), 3u * 44100);

    // A full disk: the write fails with EFBIG rather than a signal.
    const std::string good = dir.Path("good.mp3");
    ASSERT_EQ(fixtures::Run(convert + "'" + good + "'"), 0);
    const std::string before = fixtures::ReadBytes(good);
    for (const char* options : {"", "--tag title=Full"}) {
        std::string err;
        EXPECT_EQ(fixtures::Run("ulimit -f 16; trap '' XFSZ; " + convert + "'" + good + "' " +
                                    options + " --format wav 2>&1",
                                &err),
                  1)
            << options;
        EXPECT_EQ(err, "Write error.\n" + good + ": File too large\n") << options;
        EXPECT_EQ(fixtures::ReadBytes(good), before) << options;
    }
    EXPECT_EQ(NamesIn(dir.Path("")), (std::vector<std::string>{"first.wav", "good.mp3", "in.wav",
                                                               "link.wav", "real", "second.wav"}));
    EXPECT_EQ(NamesIn(dir.Path("real")), std::vector<std::string>{"target.wav"});
}

// --no-clobber still refuses a name, even one that appears while the job
// runs; the file that took it stays as it was.
TEST(Cli, NoClobberRefusesANameTakenMeanwhile) {
    TempDir dir;
    const std::string input = dir.Path("long.wav");
    fixtures::WriteWavEndingInSilence(input, fixtures::Noise(44100, 2, 8.0), kLongSeconds);
    const std::string output = dir.Path("out.wav"), errors = dir.Path("errors.txt");
    const pid_t pid = Spawn(Cli() + " convert -n '" + input + "' '" + output + "'", errors);
    AwaitHeld(pid, dir.Path(""), 64 * 1024, input);
    std::ofstream(output, std::ios::binary) << "theirs";
    kill(pid, SIGINT);
    EXPECT_EQ(ExitStatus(pid), 1);
    EXPECT_EQ(fixtures::ReadBytes(output), "theirs");
    EXPECT_EQ(fixtures::ReadBytes(errors),
              "drelvox: " + output + " exists; not overwritten (--no-clobber)\n");
    EXPECT_EQ(NamesIn(dir.Path("")),
              (std::vector<std::string>{"errors.txt", "long.wav", "out.wav"}));
}

// A process killed outright leaves no file: neither in the temporary folder
// (the private files for the standard streams) nor beside the output, whose
// old file stays as it was.
TEST(Cli, AKilledJobLeavesNoFileBehind) {
    TempDir dir;
    const std::string input = dir.Path("long.wav");
    fixtures::WriteWavEndingInSilence(input, fixtures::Noise(44100, 2, 8.0), kLongSeconds);
    const std::string small = dir.Path("small.wav");
    fixtures::WriteWav(small, fixtures::Sine(8000, 1, 440, 1.0));
    const std::string tmp = dir.Path("tmp"), feed = dir.Path("feed"), out = dir.Path("out.wav");
    std::filesystem::create_directory(tmp);
    ASSERT_EQ(mkfifo(feed.c_str(), 0600), 0);
    const std::string old = fixtures::ReadBytes(small);
    std::ofstream(out, std::ios::binary) << old;
    const std::string cli = "env TMPDIR='" + tmp + "' " + Cli();
    const struct {
        const char* name;
        std::string command;
        std::string folder; // where the process writes
        uintmax_t bytes;    // what it has written when killed
    } cases[] = {
        {"converting onto a file", cli + " convert '" + input + "' '" + out + "'", dir.Path(""),
         64 * 1024},
        {"reading standard input", cli + " convert - '" + out + "' <'" + feed + "'", tmp,
         old.size()},
        {"spooling standard output", cli + " convert '" + input + "' - --format mp4", tmp,
         64 * 1024},
    };
    // Standard input stays open, never ending: the spool is still filling.
    const int writer = open(feed.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, old.data(), old.size()), static_cast<ssize_t>(old.size()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = Spawn(c.command);
        AwaitHeld(pid, c.folder, c.bytes, input);
        ASSERT_GE(HeldBytes(pid, c.folder, input), c.bytes);
        kill(pid, SIGKILL);
        WaitStatus(pid);
        EXPECT_EQ(NamesIn(tmp), std::vector<std::string>{});
        EXPECT_EQ(NamesIn(dir.Path("")),
                  (std::vector<std::string>{"feed", "long.wav", "out.wav", "small.wav", "tmp"}));
        EXPECT_EQ(fixtures::ReadBytes(out), old);
    }
    close(writer);
}

// The plain `info` shows a control character in a tag escaped: a title
// cannot forge a line or send the terminal an escape sequence.
TEST(Cli, InfoShowsControlCharactersEscaped) {
    TempDir dir;
    const std::string input = dir.Path("in.wav"), output = dir.Path("out.ogg");
    fixtures::WriteWav(input, fixtures::Sine(8000, 1, 440, 0.5));
    ASSERT_EQ(fixtures::Run(
                  Cli() + " convert -q '" + input + "' '" + output +
                  "' --tag \"title=$(printf 'A\\nduration: 1 ms\\033]0;x\\007\\302\\233B\\t')\""),
              0);
    std::string text, json;
    ASSERT_EQ(fixtures::Run(Cli() + " info '" + output + "'", &text), 0);
    EXPECT_NE(text.find("\ntitle: A\\nduration: 1 ms\\x1b]0;x\\x07\\u009bB\\t\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    ASSERT_EQ(fixtures::Run(Cli() + " info --json '" + output + "'", &json), 0);
    EXPECT_NE(json.find("\"title\": \"A\\u000aduration: 1 ms\\u001b]0;x\\u0007\xc2\x9b"
                        "B\\u0009\""),
              std::string::npos)
        << json;
}

// The formats FFmpeg reads carry their title and comment into an output,
// and `info` names their container and codec as FFmpeg does.
TEST(Cli, FfmpegInputsCarryTheirTags) {
    REQUIRE_TOOLS("ffmpeg");
    TempDir dir;
    const struct {
        const char* file;
        const char* codec; // ffmpeg's encoder, and the codec info names
        const char* container;
    } cases[] = {
        {"in.aiff", "pcm_s16be", "aiff"},
        {"in.caf", "pcm_s16le", "caf"},
        {"in.mkv", "flac", "matroska,webm"},
        {"in.webm", "libopus", "matroska,webm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string input = dir.Path(c.file), output = dir.Path("out.ogg");
        ASSERT_EQ(fixtures::Run("ffmpeg -v error -y -f lavfi -i sine=d=1:r=48000 -c:a " +
                                std::string(c.codec) +
                                " -metadata title='Ä title' -metadata comment=Said '" + input +
                                "'"),
                  0);
        const std::string codec = c.codec == std::string("libopus") ? "opus" : c.codec;
        std::string json;
        ASSERT_EQ(fixtures::Run(Cli() + " info --json '" + input + "'", &json), 0);
        EXPECT_NE(json.find("\"container\": \"" + std::string(c.container) + "\", \"codec\": \"" +
                            codec + "\""),
                  std::string::npos)
            << json;
        EXPECT_NE(json.find("\"tags\": {\"title\": \"Ä title\", \"comment\": \"Said\"}"),
                  std::string::npos)
            << json;
        ASSERT_EQ(
            fixtures::Run("cat '" + input + "' | " + Cli() + " convert -q - '" + output + "'"), 0);
        ASSERT_EQ(fixtures::Run(Cli() + " info --json '" + output + "'", &json), 0);
        EXPECT_NE(json.find("\"tags\": {\"title\": \"Ä title\", \"comment\": \"Said\"}"),
                  std::string::npos)
            << json;
    }
}

} // namespace
#endif
