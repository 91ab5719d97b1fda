/*
 * Builds, stores and measures audio for tests. It synthesises signals (sines, sweeps, noise,
 * speech-like voices) as interleaved floats in Audio, writes them as PCM WAVs with a 44-byte
 * header, and reads any PCM WAV back into floats. Decoding goes either through our decoder into a
 * CEncWav sink or through ffmpeg or sox via Run, and each path ends in a WAV file that ReadWav
 * loads. The results are lined up with BestLag or BestLagOfStart, then scored with SnrDb or
 * ThdPlusNoiseDb. Failures are reported through ADD_FAILURE and an empty Audio rather than
 * exceptions, so callers should check for empty samples.
 */
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "encoders/CEncWav.h"
#include "engine/CDecoder.h"
#include "engine/Result.h"
#include "support/DirectChain.h"

namespace fixtures {

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    // A random 64-bit suffix keeps directories made at the same time apart. create_directories
    // throws filesystem_error when the directory cannot be made.
    root = std::filesystem::temp_directory_path() / ("drelvox-test-" + std::to_string(random()));
    std::filesystem::create_directories(root);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing, so a failed removal only leaves
    // the files behind.
    std::filesystem::remove_all(root, ignored);
}

std::vector<float> Audio::Channel(int index) const {
    std::vector<float> out;
    out.reserve(Frames());
    // Strides through the interleaved samples from `index`: with stereo, channel 1 takes samples
    // 1, 3, 5 and so on.
    for (size_t i = static_cast<size_t>(index); i < samples.size(); i += channels)
        out.push_back(samples[i]);
    return out;
}

namespace {

// Little-endian, lowest byte first, and bytes above `bytes` are dropped: Put(out, 0x12345678, 2)
// appends 0x78 then 0x56.
void Put(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// Each byte goes through uint8_t so that 0x80 and above does not sign-extend into the higher bits.
// Nothing checks bounds, so the caller keeps at + bytes within `in`.
uint32_t Get(const std::string& in, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return value;
}

} // namespace

namespace {

// The canonical 44-byte header of a PCM WAV whose data chunk holds
// dataBytes.
std::string WavHeader(int rate, int channels, int bits, uint32_t dataBytes) {
    const int bytes = bits / 8;
    std::string file = "RIFF";
    // The RIFF size counts everything after this field: 4 for "WAVE", 24 for the fmt chunk and 8
    // for the data header, which gives 36 + dataBytes.
    Put(file, 36 + dataBytes, 4);
    file += "WAVEfmt ";
    // A fmt body of 16 bytes, then format tag 1, which is integer PCM.
    Put(file, 16, 4);
    Put(file, 1, 2);
    Put(file, channels, 2);
    Put(file, rate, 4);
    // Byte rate: 44100 Hz stereo 16-bit gives 44100 * 2 * 2 = 176400.
    Put(file, rate * channels * bytes, 4);
    // Block align, the bytes in one frame.
    Put(file, channels * bytes, 2);
    Put(file, bits, 2);
    file += "data";
    Put(file, dataBytes, 4);
    return file;
}

} // namespace

void WriteSilentWav(const std::string& path, int rate, int channels, uint32_t dataBytes) {
    const std::string header = WavHeader(rate, channels, 16, dataBytes);
    std::ofstream(path, std::ios::binary)
        .write(header.data(), static_cast<std::streamsize>(header.size()));
    // resize_file extends the file with zero bytes, and zero is silence in signed 16-bit PCM.
    std::filesystem::resize_file(path, header.size() + uintmax_t{dataBytes});
}

namespace {

std::string PcmBytes(const Audio& audio) {
    const int bytes = audio.bits / 8;
    std::string data;
    data.reserve(audio.samples.size() * bytes);
    for (float x : audio.samples) {
        // Clamps to -1..+1 first, so out-of-range floats saturate instead of wrapping.
        double clamped = std::fmax(-1.0, std::fmin(1.0, x));
        if (audio.bits == 8) {
            // 8-bit WAV is unsigned with 128 as zero: -1 maps to 0, 0 to 128, and +1 to 256, which
            // is capped at 255.
            Put(data, static_cast<uint32_t>(std::lround(std::fmin(255.0, clamped * 128.0 + 128.0))),
                1);
        } else {
            // scale is 2^(bits-1), for example 32768 at 16 bits. +1.0 rounds to 32768 and is
            // capped to 32767, while -1.0 stays -32768.
            double scale = std::ldexp(1.0, audio.bits - 1);
            double v = std::fmin(scale - 1, std::round(clamped * scale));
            // A negative value wraps into two's complement when cast to uint32, and Put keeps its
            // low bytes: -1 at 16 bits becomes 0xFF 0xFF.
            Put(data, static_cast<uint32_t>(static_cast<int64_t>(v)), bytes);
        }
    }
    return data;
}

} // namespace

void WriteWav(const std::string& path, const Audio& audio) {
    const std::string data = PcmBytes(audio);
    std::string file =
        WavHeader(audio.rate, audio.channels, audio.bits, static_cast<uint32_t>(data.size()));
    file += data;
    std::ofstream(path, std::ios::binary)
        .write(file.data(), static_cast<std::streamsize>(file.size()));
}

void WriteWavEndingInSilence(const std::string& path, const Audio& start, double seconds) {
    const std::string data = PcmBytes(start);
    const uint32_t frameBytes = static_cast<uint32_t>(start.channels * (start.bits / 8));
    // Whole frames only: 2 s at 8000 Hz mono 16-bit gives 16000 frames * 2 = 32000 bytes declared
    // in the header.
    const auto dataBytes = static_cast<uint32_t>(seconds * start.rate) * frameBytes;
    std::string file = WavHeader(start.rate, start.channels, start.bits, dataBytes);
    file += data;
    std::ofstream(path, std::ios::binary)
        .write(file.data(), static_cast<std::streamsize>(file.size()));
    // The header declares all of dataBytes but only start's bytes are written, so this resize pads
    // with zero bytes to the declared length (44 being WavHeader's size). A `start` longer than
    // `seconds` is cut off here.
    std::filesystem::resize_file(path, 44 + uintmax_t{dataBytes});
}

Audio ReadWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as an empty string, which the size check below rejects.
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Audio audio;
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0) {
        ADD_FAILURE() << path << " is not a RIFF/WAVE file";
        return audio;
    }
    size_t at = 12;
    size_t dataAt = 0, dataSize = 0;
    // Walks the chunks, each an 8-byte id and size header followed by its body.
    while (at + 8 <= file.size()) {
        const std::string id = file.substr(at, 4);
        const uint32_t size = Get(file, at + 4, 4);
        // fmt is read only when its 16-byte body fits. Channels sit at body offset 2, rate at 4
        // and bits per sample at 14.
        if (id == "fmt " && at + 8 + 16 <= file.size()) {
            audio.channels = static_cast<int>(Get(file, at + 10, 2));
            audio.rate = static_cast<int>(Get(file, at + 12, 4));
            audio.bits = static_cast<int>(Get(file, at + 22, 2));
        } else if (id == "data") {
            dataAt = at + 8;
            // The size is clipped to what the file holds, so a header that claims more data is
            // read as far as the bytes go.
            dataSize = std::min<size_t>(size, file.size() - dataAt);
            break;
        }
        // RIFF pads an odd-sized chunk to an even length, so the pad byte is skipped too.
        at += 8 + size + (size & 1);
    }
    // The loop stops at data, so a fmt chunk placed after data is never seen and lands here.
    if (audio.bits == 0 || dataAt == 0) {
        ADD_FAILURE() << path << " has no fmt or data chunk";
        return audio;
    }
    const int bytes = audio.bits / 8;
    // A trailing partial sample is dropped.
    for (size_t i = 0; i + bytes <= dataSize; i += bytes) {
        uint32_t raw = Get(file, dataAt + i, bytes);
        if (audio.bits == 8) {
            // Undoes the unsigned offset: 0 gives -1.0, and 255 gives 0.9921875.
            audio.samples.push_back((static_cast<int>(raw) - 128) / 128.0f);
        } else {
            // Shifts the sample's top bit up to bit 31 so that reading it as int32 restores the
            // sign. 16-bit 0xFFFF becomes 0xFFFF0000, which is -65536, and divided by 2^31 that is
            // -1/32768. One divisor scales every width to -1..+1.
            int64_t value = static_cast<int64_t>(raw << (32 - audio.bits));
            int32_t signedValue = static_cast<int32_t>(static_cast<uint32_t>(value));
            audio.samples.push_back(static_cast<float>(signedValue / 2147483648.0));
        }
    }
    return audio;
}

Audio Sweeps(int rate, int channels, double seconds) {
    // The 0.4 x rate cap keeps the top below Nyquist. At 8000 Hz, top is 3200, so the left channel
    // sweeps 150 to 2390 Hz and the right 250 to 3450 Hz.
    const double top = std::min(5000.0, rate * 0.4);
    return LinearSweeps(rate, channels, seconds, 0.4,
                        {{{150.0, 150.0 + top * 0.7}, {250.0, 250.0 + top}}});
}

Audio DecodeWithOurDecoder(std::unique_ptr<CDecoder> decoder, const std::string& wav, int bits) {
    auto sink = std::make_unique<CEncWav>(wav.c_str());
    sink->TakeLayout(kMaxChannels, 0); // whatever the decoder reads, in its default layout
    // Only the sample width comes from the caller; the rate and channel count follow the decoder's
    // format, so the decoder must already be open.
    const WavParams params{decoder->Format().nSamplesPerSec, decoder->Format().nChannels,
                           static_cast<uint16_t>(bits)};
    // The || short-circuits, so the chain does not run when the sink cannot open.
    if (!sink->Open(params) || !RunDirectChain(std::move(decoder), std::move(sink))) {
        ADD_FAILURE() << "the chain into " << wav << " did not run";
        return {};
    }
    return ReadWav(wav);
}

Audio DecodeWithUs(std::unique_ptr<CDecoder> decoder, const std::string& wav, int bits) {
    // Opens the decoder first because DecodeWithOurDecoder reads its Format. A refusal is reported
    // with the text of its status code.
    if (!decoder->Open()) {
        ADD_FAILURE() << "cannot open " << decoder->FileName() << ": "
                      << ResultMessage(decoder->OpenStatus().code);
        return {};
    }
    return DecodeWithOurDecoder(std::move(decoder), wav, bits);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable file gives an empty stream and so an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Audio Sine(int rate, int channels, double frequency, double seconds, double amplitude,
           double stereoOffsetHz) {
    Audio audio{rate, channels, 16, {}};
    // Frames are truncated: 0.1 s at 44100 Hz gives 4410 frames.
    const size_t frames = static_cast<size_t>(seconds * rate);
    audio.samples.reserve(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Only channel index 1 gets the offset; any further channels use the base frequency.
            double f = frequency + (c == 1 ? stereoOffsetHz : 0.0);
            audio.samples.push_back(static_cast<float>(
                amplitude * std::sin(2 * M_PI * f * static_cast<double>(i) / rate)));
        }
    }
    return audio;
}

Audio Noise(int rate, int channels, double seconds, double amplitude) {
    Audio audio{rate, channels, 16, {}};
    // The fixed seed gives the same samples on every call, uniform within ±amplitude.
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> sample(static_cast<float>(-amplitude),
                                                 static_cast<float>(amplitude));
    audio.samples.resize(static_cast<size_t>(seconds * rate) * channels);
    for (float& x : audio.samples)
        x = sample(generator);
    return audio;
}

Audio LinearSweeps(int rate, int channels, double seconds, double amplitude,
                   const std::array<std::pair<double, double>, 2>& fromTo) {
    Audio audio{rate, channels, 16, {}};
    const size_t frames = static_cast<size_t>(seconds * rate);
    audio.samples.reserve(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            // Channel c takes pair c from fromTo.
            const auto [start, end] = fromTo[c];
            const double rise = (end - start) / seconds; // Hz per second
            audio.samples.push_back(static_cast<float>(
                amplitude * std::sin(2 * M_PI * (start * t + rise * t * t / 2))));
        }
    }
    return audio;
}

Audio Sweep(int rate, int channels, double seconds, double amplitude) {
    return LinearSweeps(rate, channels, seconds, amplitude,
                        {{{100.0, rate / 4.0}, {200.0, rate / 4.0}}});
}

Audio SpeechLike(int rate, double seconds) {
    // A syllable starts every 0.25 s: its first 0.2 s are voiced and the last 0.05 s are noise.
    constexpr double kSyllable = 0.25, kVoiced = 0.2;
    constexpr double kFormants[][2] = {{730, 1090}, {270, 2290}, {530, 1840},
                                       {570, 840},  {440, 1020}, {300, 870}};
    // Gain of a resonance at `centre` for a harmonic at f (Q of 5).
    auto resonance = [](double f, double centre) {
        const double r = f / centre;
        // The magnitude of a second-order resonance. A harmonic exactly at the centre (r = 1) gets
        // a gain of 1/(1/5) = 5.
        return 1.0 / std::sqrt((1 - r * r) * (1 - r * r) + (r / 5) * (r / 5));
    };
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    Audio audio{rate, 1, 16, {}};
    const size_t frames = static_cast<size_t>(seconds * rate);
    audio.samples.resize(frames);
    double phase = 0.0, previousNoise = 0.0, peak = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The pitch glides between 90 and 150 Hz.
        const double pitch = 120 + 30 * std::sin(2 * M_PI * 0.7 * t);
        // The phase is accumulated in cycles and wrapped to 0..1, so a changing pitch never makes
        // the waveform jump.
        phase = std::fmod(phase + pitch / rate, 1.0);
        const auto syllable = static_cast<size_t>(t / kSyllable);
        const double at = t - static_cast<double>(syllable) * kSyllable;
        double value;
        if (at < kVoiced) {
            // The vowels cycle through the six rows: syllable 7 uses row 1.
            const double* formant = kFormants[syllable % 6];
            // A sin² envelope rises from 0 to 1 and back to 0 over the voiced part, so syllables
            // start and end without clicks.
            const double envelope = std::pow(std::sin(M_PI * at / kVoiced), 2);
            value = 0.0;
            // Harmonics stay below 0.45 x rate. At 8000 Hz with a 120 Hz pitch, k runs to 29 (3480
            // Hz). Dividing by k tilts the spectrum downward.
            for (int k = 1; k * pitch < 0.45 * rate; ++k) {
                const double f = k * pitch;
                const double gain = (resonance(f, formant[0]) + 0.5 * resonance(f, formant[1])) / k;
                value += gain * std::sin(2 * M_PI * k * phase);
            }
            value *= envelope;
        } else {
            // A fricative: differenced noise leans to the high frequencies.
            const double n = noise(random);
            // The first difference of white noise weights the high frequencies.
            value = 0.3 * (n - previousNoise);
            previousNoise = n;
        }
        audio.samples[i] = static_cast<float>(value);
        peak = std::max(peak, std::abs(value));
    }
    // Rescales so the loudest sample is 0.5 of full scale.
    for (float& sample : audio.samples)
        sample = static_cast<float>(sample * 0.5 / peak);
    return audio;
}

Audio VoicedSpeech(int rate, double seconds, double talkSeconds, double pauseSeconds) {
    struct Formant {
        double centre, width, gain; // Hz, Hz, linear
    };
    static constexpr Formant kFormants[] = {{500, 120, 1.0}, {1500, 150, 0.5}, {2500, 200, 0.25}};
    Audio audio{rate, 1, 16, {}};
    const size_t frames = static_cast<size_t>(seconds * rate);
    audio.samples.reserve(frames);
    std::minstd_rand noise(12345);
    std::uniform_real_distribution<double> breath(-1.0, 1.0);
    double phase = 0.0; // of the fundamental, in cycles
    const double period = talkSeconds + pauseSeconds;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double pitch = 120.0 + 35.0 * std::sin(2 * M_PI * 0.6 * t);
        phase += pitch / rate;
        // Noise is drawn for every sample, pauses included, so the breath noise at any sample
        // index does not depend on talkSeconds or pauseSeconds.
        const double noiseValue = breath(noise);
        // With pauseSeconds 0 the period equals talkSeconds, fmod never reaches it, and there is
        // no silence.
        if (std::fmod(t, period) >= talkSeconds) {
            audio.samples.push_back(0.0f);
            continue;
        }
        // Harmonic amplitudes follow three vowel-like formants.
        double voiced = 0.0;
        for (int k = 1; k * pitch < 3600.0; ++k) {
            double amplitude = 0.0;
            for (const auto& [centre, width, gain] : kFormants) {
                const double distance = (k * pitch - centre) / width;
                // Each formant adds gain/(1 + d²): a harmonic at the centre gets the full gain,
                // and one exactly a width away gets half.
                amplitude += gain / (1.0 + distance * distance);
            }
            voiced += amplitude * std::sin(2 * M_PI * k * phase);
        }
        // |sin| at 2.3 Hz repeats 4.6 times a second, so loudness swings between 0.15 and 1 at
        // syllable rate.
        const double loudness = 0.15 + 0.85 * std::fabs(std::sin(2 * M_PI * 2.3 * t));
        audio.samples.push_back(static_cast<float>(0.08 * loudness * voiced + 0.01 * noiseValue));
    }
    return audio;
}

#ifdef _WIN32
// On Windows nothing runs and every call returns -1, so MissingTools reports every tool as
// missing.
int Run(const std::string& /*command*/, std::string* /*output*/) { return -1; }
#else
int Run(const std::string& command, std::string* output) {
    // popen runs the command through the shell and captures only its stdout.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char chunk[4096];
    size_t got;
    // The pipe is read to the end even when output is null, so the child never blocks on a full
    // pipe before pclose.
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        if (output)
            output->append(chunk, got);
    int status = pclose(pipe);
    // Returns the exit code of a normal exit; a child killed by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

std::string MissingTools(std::initializer_list<const char*> names) {
    std::string missing;
    for (const char* name : names)
        if (Run(std::string("command -v ") + name + " >/dev/null 2>&1") != 0)
            missing += (missing.empty() ? "" : " ") + std::string(name);
    return missing;
}

bool ToolsMayBeMissing() {
    const char* allowed = std::getenv("DRELVOX_TOOLS_MAY_BE_MISSING");
    // Only the exact value "1" counts; any other value, or none, means tools are required.
    return allowed && std::string(allowed) == "1";
}

bool UseTools(std::initializer_list<const char*> names) {
    const std::string missing = MissingTools(names);
    // ADD_FAILURE does not stop the test, so the caller uses the return value to skip the checks
    // that need the tools.
    if (!missing.empty() && !ToolsMayBeMissing())
        ADD_FAILURE() << "not installed: " << missing
                      << " (DRELVOX_TOOLS_MAY_BE_MISSING=1 lets a run go without it)";
    return missing.empty();
}

namespace {
// Runs `tool` with `arguments` ending in the name of a WAV file to write, and
// reads that file.
Audio DecodeWithTool(const std::string& tool, const std::string& arguments,
                     const std::string& path) {
    // The directory and the decoded file are removed on return, after ReadWav has copied the
    // samples into memory.
    TempDir dir;
    const std::string out = dir.Path("decoded.wav");
    // The output path is wrapped in single quotes for the shell, and the tool must exit 0.
    if (Run(tool + " " + arguments + " '" + out + "'") != 0) {
        ADD_FAILURE() << tool << " could not decode " << path;
        return {};
    }
    return ReadWav(out);
}
} // namespace

Audio DecodeWithFfmpeg(const std::string& path) {
    // 32-bit signed PCM output, which ReadWav scales back to floats by 2^31.
    return DecodeWithTool("ffmpeg", "-v error -y -i '" + path + "' -c:a pcm_s32le", path);
}

Audio DecodeAmrWithSox(const std::string& path) {
    // sox knows the format by name only, not by the .amr extension.
    return DecodeWithTool("sox", "-t amr-nb '" + path + "' -b 16", path);
}

int BestLag(const std::vector<float>& reference, const std::vector<float>& test, int maxLag) {
    int best = 0;
    double bestScore = -1e300;
    // At most 65536 samples are scored at each lag, which bounds the cost at window * (2 * maxLag
    // + 1) products.
    const size_t window = std::min<size_t>({reference.size(), test.size(), 1u << 16});
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double score = 0;
        for (size_t i = 0; i < window; ++i) {
            const long j = static_cast<long>(i) + lag;
            // Products whose shifted index falls outside test are skipped, so each score covers
            // only the overlap.
            if (j < 0 || j >= static_cast<long>(test.size()))
                continue;
            score += static_cast<double>(reference[i]) * test[static_cast<size_t>(j)];
        }
        // A strict > leaves ties with the most negative lag. A test delayed by 3 frames (test[i +
        // 3] = reference[i]) scores highest at lag 3.
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

int BestLagOfStart(const std::vector<float>& reference, const std::vector<float>& test, int maxLag,
                   size_t window) {
    const std::vector<float> head(reference.begin(),
                                  reference.begin() +
                                      static_cast<long>(std::min(window, reference.size())));
    // The test head reaches maxLag past the window, so a positive lag still overlaps the whole
    // reference head.
    const size_t testWindow = std::min(test.size(), window + static_cast<size_t>(maxLag));
    const std::vector<float> testHead(test.begin(), test.begin() + static_cast<long>(testWindow));
    return BestLag(head, testHead, maxLag);
}

double SnrDb(const std::vector<float>& reference, const std::vector<float>& test, int lag) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        const long j = static_cast<long>(i) + lag;
        if (j < 0 || j >= static_cast<long>(test.size()))
            continue;
        const double r = reference[i];
        const double d = r - test[static_cast<size_t>(j)];
        signal += r * r;
        noise += d * d;
    }
    // An exact match returns 200 dB instead of infinity, and so does a lag that leaves no overlap.
    if (noise == 0)
        return 200.0;
    // Residual error at 1% of the signal's amplitude gives 10 * log10(10^4) = 40 dB.
    return 10.0 * std::log10(signal / noise);
}

double ThdPlusNoiseDb(const std::vector<float>& signal, int rate, double frequency) {
    // Least-squares fit of a*sin + b*cos + c at the known frequency.
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0, sum = 0;
    const size_t n = signal.size();
    for (size_t i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * frequency * static_cast<double>(i) / rate;
        const double s = std::sin(phase), c = std::cos(phase);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += signal[i] * s;
        xc += signal[i] * c;
        sum += signal[i];
    }
    // Solves the 2x2 normal equations for a and b by Cramer's rule. The constant term is not
    // fitted jointly; the mean is subtracted below instead.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    const double mean = sum / static_cast<double>(n);
    double tone = 0, residual = 0;
    for (size_t i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * frequency * static_cast<double>(i) / rate;
        const double fit = a * std::sin(phase) + b * std::cos(phase);
        tone += fit * fit;
        // Whatever is not the mean or the fitted tone, such as harmonics and noise, counts as
        // residual.
        const double r = signal[i] - mean - fit;
        residual += r * r;
    }
    // A power ratio: -60 dB means the residual has one millionth of the tone's power.
    return 10.0 * std::log10(residual / tone);
}

// DRELVOX_CLI and DRELVOX_SOURCE_DIR are string macros supplied at compile time.
std::string CliPath() { return DRELVOX_CLI; }
std::string SourceDir() { return DRELVOX_SOURCE_DIR; }

} // namespace fixtures
