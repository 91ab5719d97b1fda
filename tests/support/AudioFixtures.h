#pragma once
// Shared test helpers: temporary files, WAV fixtures, reference tools,
// alignment and SNR.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CDecoder;

namespace fixtures {

// A fresh directory under the system temp dir, removed on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return (root / name).string(); }

  private:
    std::filesystem::path root;
};

struct Audio {
    int rate = 0;
    int channels = 0;
    int bits = 0;
    std::vector<float> samples; // interleaved, -1..+1
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
    std::vector<float> Channel(int index) const;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
// Makes `bytes` the whole content of the file.
void WriteBytes(const std::string& path, const std::string& bytes);

// Writes a canonical 44-byte-header PCM WAV of the given width (8/16/24/32).
void WriteWav(const std::string& path, const Audio& audio);
// A 16-bit PCM WAV whose data chunk is dataBytes of silence, left a hole in
// the file: a long input at no cost (or, with one byte, an input without a
// whole sample).
void WriteSilentWav(const std::string& path, int rate, int channels, uint32_t dataBytes);
// A PCM WAV of `seconds` that begins with `start` and is silence after it,
// left a hole in the file: a long job whose output grows at once, at the
// cost of `start` alone.
void WriteWavEndingInSilence(const std::string& path, const Audio& start, double seconds);
// Reads a PCM WAV (any chunk order, fmt of 16 bytes or more). Fails the test
// and returns empty audio when the file is not readable.
Audio ReadWav(const std::string& path);

// rate Hz sine of `frequency`, `seconds` long, same signal on every channel
// unless `stereoOffsetHz` gives the right channel another frequency.
Audio Sine(int rate, int channels, double frequency, double seconds, double amplitude = 0.5,
           double stereoOffsetHz = 0.0);

// Linear sweeps, one per channel, from the first frequency of its pair to the
// second over the whole length.
// White noise from a fixed seed: what every encoder spends the most bytes on.
Audio Noise(int rate, int channels, double seconds, double amplitude = 0.3);
Audio LinearSweeps(int rate, int channels, double seconds, double amplitude,
                   const std::array<std::pair<double, double>, 2>& fromTo);

// A linear sweep from 100 Hz (200 Hz on the right) to a quarter of the rate:
// unlike a steady tone it lines up with a copy at one lag only.
Audio Sweep(int rate, int channels, double seconds, double amplitude = 0.5);

// Sweeps rising over the whole length, a different one on each side, so
// alignment has one answer: 0.4 amplitude, up to 5 kHz (or 0.4 x rate).
Audio Sweeps(int rate, int channels, double seconds);

// Mono speech-like test signal: voiced syllables (a harmonic series on a
// gliding pitch, shaped by moving formants) with short noise bursts between
// them, peaking at about half of full scale. Same samples on every call.
Audio SpeechLike(int rate, double seconds);

// Mono voiced speech only, for codecs judged by waveform SNR (CELP speech
// coders follow voiced sounds closely, noise only in its spectrum): a
// gliding pitch around 120 Hz with its harmonics below 3.6 kHz shaped by
// three formants, syllable-rate loudness and a little breath noise, in talk
// spurts of `talkSeconds` each followed by `pauseSeconds` of digital silence
// (none when 0). Same samples on every call.
Audio VoicedSpeech(int rate, double seconds, double talkSeconds = 2.0, double pauseSeconds = 0.0);

// Runs a shell command; returns its exit status and (optionally) its stdout.
int Run(const std::string& command, std::string* output = nullptr);
// The tools of `names` that are not installed, space-separated; empty when
// all are.
std::string MissingTools(std::initializer_list<const char*> names);
// Whether this run lets reference tools be missing: the tests that need one
// then skip instead of failing. Said by DRELVOX_TOOLS_MAY_BE_MISSING=1, as
// the Windows build's run under Wine does.
bool ToolsMayBeMissing();
// For checks within a test that need the tools: whether all of them are
// installed; a missing one fails the test unless the run allows it.
bool UseTools(std::initializer_list<const char*> names);

// Whether this process can run the reference tools and the shell at all.
// Under Wine a Windows process starts a Linux program without a process
// handle (no exit status, no output to read), so the Windows build cannot.
#ifdef _WIN32
constexpr bool kReferenceToolsRun = false;
#else
constexpr bool kReferenceToolsRun = true;
#endif
#define SKIP_WITHOUT_REFERENCE_TOOLS()                                                             \
    if (!fixtures::kReferenceToolsRun)                                                             \
    GTEST_SKIP() << "the reference tools and the shell are Linux programs this process cannot run"

// Ends the test unless every tool named is installed: as a failure, or as a
// skip where the run lets tools be missing.
#define REQUIRE_TOOLS(...)                                                                         \
    if (const std::string missingTools = fixtures::MissingTools({__VA_ARGS__});                    \
        missingTools.empty()) {                                                                    \
    } else if (fixtures::ToolsMayBeMissing())                                                      \
        GTEST_SKIP() << "not installed: " << missingTools;                                         \
    else                                                                                           \
        FAIL() << "not installed: " << missingTools                                                \
               << " (DRELVOX_TOOLS_MAY_BE_MISSING=1 lets a run skip the tests that need it)"

// Runs an opened decoder of ours into a WAV of `bits` at `wav` (32: the
// floats come back nearly unrounded) and reads that back; fails the test and
// returns empty audio when the chain does not run.
Audio DecodeWithOurDecoder(std::unique_ptr<CDecoder> decoder, const std::string& wav,
                           int bits = 32);
// The same for a decoder not opened yet; a refusal fails the test, naming
// the file and why.
Audio DecodeWithUs(std::unique_ptr<CDecoder> decoder, const std::string& wav, int bits = 32);

// Decodes an AMR-NB storage file (".amr") with sox, to 16-bit samples.
Audio DecodeAmrWithSox(const std::string& path);

// Decodes any file with ffmpeg into float WAV-equivalent audio (via 32-bit PCM).
Audio DecodeWithFfmpeg(const std::string& path);

// Lag (in frames, within +-maxLag) at which `test` best matches `reference`:
// test[i + lag] ~ reference[i].
int BestLag(const std::vector<float>& reference, const std::vector<float>& test, int maxLag);
// BestLag judged on the first `window` frames of both: enough for a sweep,
// and far quicker over a wide range of lags.
int BestLagOfStart(const std::vector<float>& reference, const std::vector<float>& test, int maxLag,
                   size_t window = 16384);
// Signal-to-noise ratio in dB of `test` against `reference` after shifting
// by `lag`, over the overlapping part.
double SnrDb(const std::vector<float>& reference, const std::vector<float>& test, int lag);
// THD+N in dB of a pure tone at `frequency`: residual after removing the
// best-fitting sine, relative to the tone's power (skip edges yourself).
double ThdPlusNoiseDb(const std::vector<float>& signal, int rate, double frequency);

std::string CliPath();   // the built drelvox command
std::string SourceDir(); // the repository root
} // namespace fixtures
