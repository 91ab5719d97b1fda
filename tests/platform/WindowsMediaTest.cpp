/*
 * Tests the platform's media objects: creation, interface queries and reference counts, the
 * profile manager's audio format list, the writer in CBR and two-pass VBR, and the sync reader
 * reading back what the writer produced. ListFormats turns the codec's format list into Listed
 * entries, and BeginWriting picks one entry by value and builds a profile, writer and file sink
 * from it. Tone fills writer samples with a continuing sine, which tests pass to WriteSample or
 * the preprocessing calls before EndWriting. Results are checked through the reader
 * (BytesReadBack), by walking the file's header bytes (Le, HeaderObjects), or with external tools
 * in tests that start with SKIP_WITHOUT_REFERENCE_TOOLS or REQUIRE_TOOLS. Settings and attributes
 * are accepted only before BeginWriting; afterwards they return E_UNEXPECTED.
 */
#include <gtest/gtest.h>

#include "platform/WindowsMedia.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/WideText.h"
#include "support/AudioFixtures.h"
#include "tags/TagReader.h"

namespace {

using fixtures::TempDir;

// The Escape mode lets a narrow name that is not valid UTF-8 still produce a wide string. The sink
// and the reader open the wide form, while the file helpers keep using the narrow one.
std::u16string Wide(const std::string& name) {
    return platform::NarrowToWide(name, platform::Unconvertible::Escape);
}

// Each object answers its own interfaces, hands out one new reference per
// answer, and goes away with its last reference (the sanitizer build sees a
// leak or a double free).
TEST(WindowsMedia, ObjectsAnswerTheirInterfacesAndCountReferences) {
    ComPtr<IWMSyncReader> reader;
    ASSERT_EQ(WMCreateSyncReader(nullptr, WMT_RIGHT_PLAYBACK, reader.put()), S_OK);
    ComPtr<IWMHeaderInfo> header;
    // As adds a reference to the same object, so from here `header` holds one of the reader's
    // references alongside `reader`.
    EXPECT_EQ(reader.As(IID_IWMHeaderInfo, header), S_OK);
    ComPtr<IWMWriter> notAWriter;
    // A refused query returns E_NOINTERFACE and must leave the target empty, not holding some
    // other pointer.
    EXPECT_EQ(reader.As(IID_IWMWriter, notAWriter), E_NOINTERFACE);
    EXPECT_FALSE(notAWriter);
    EXPECT_EQ(reader->AddRef(), 3u); // ours, the header's, this one
    EXPECT_EQ(reader->Release(), 2u);

    // The writer must answer all four interfaces, because BeginWriting and the exact-length and
    // attribute tests use each of them.
    ComPtr<IWMWriter> writer;
    ASSERT_EQ(WMCreateWriter(nullptr, writer.put()), S_OK);
    ComPtr<IWMWriterAdvanced> advanced;
    ComPtr<IWMWriterPreprocess> preprocess;
    ComPtr<IWMWriterAdvanced2> advanced2;
    ComPtr<IWMHeaderInfo> attributes;
    EXPECT_EQ(writer.As(IID_IWMHeaderInfo, attributes), S_OK);
    EXPECT_EQ(writer.As(IID_IWMWriterAdvanced, advanced), S_OK);
    EXPECT_EQ(writer.As(IID_IWMWriterAdvanced2, advanced2), S_OK);
    EXPECT_EQ(writer.As(IID_IWMWriterPreprocess, preprocess), S_OK);

    ComPtr<IWMProfileManager> manager;
    // The profile manager must also answer IWMCodecInfo3, because ListFormats and BeginWriting
    // enumerate codec formats through it.
    ASSERT_EQ(WMCreateProfileManager(manager.put()), S_OK);
    ComPtr<IWMCodecInfo3> info;
    EXPECT_EQ(manager.As(IID_IWMCodecInfo3, info), S_OK);
}

// One codec format reduced to what the tests match on. The defaulted == lets std::find locate a
// wanted entry and lets whole lists be compared.
struct Listed {
    uint32_t rate;
    uint16_t channels;
    uint32_t bitsPerSecond;
    bool operator==(const Listed&) const = default;
};

// Applies the VBR flag and pass count to codec 0, then reads each format's wave header in index
// order. Entry f of the result is therefore format f, which BeginWriting relies on. The bit rate
// is nAvgBytesPerSec × 8, so 16000 bytes per second lists as 128000.
std::vector<Listed> ListFormats(IWMCodecInfo3* info, BOOL vbr, DWORD passes) {
    // The length 4 is the size of the BOOL and DWORD passed here by address.
    EXPECT_EQ(info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 0, g_wszVBREnabled, WMT_TYPE_BOOL,
                                               reinterpret_cast<BYTE*>(&vbr), 4),
              S_OK);
    EXPECT_EQ(info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 0, g_wszNumPasses, WMT_TYPE_DWORD,
                                               reinterpret_cast<BYTE*>(&passes), 4),
              S_OK);
    DWORD count = 0;
    EXPECT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, &count), S_OK);
    std::vector<Listed> formats;
    for (DWORD f = 0; f < count; ++f) {
        ComPtr<IWMStreamConfig> config;
        ComPtr<IWMMediaProps> props;
        WAVEFORMATEX wave{};
        EXPECT_EQ(info->GetCodecFormat(WMMEDIATYPE_Audio, 0, f, config.put()), S_OK);
        EXPECT_EQ(config.As(IID_IWMMediaProps, props), S_OK);
        // A null subtype pointer asks only for the wave format. Every listed format must be WMA 2
        // at 16 bits.
        EXPECT_TRUE(ReadWaveMediaType(props.get(), nullptr, &wave));
        EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_WMAUDIO2);
        EXPECT_EQ(wave.wBitsPerSample, 16);
        formats.push_back({wave.nSamplesPerSec, wave.nChannels, wave.nAvgBytesPerSec * 8});
    }
    return formats;
}

// Every rate from 8 to 48 kHz in mono and stereo, CBR or two-pass VBR at the
// same bit rates; one-pass VBR is not something the codec does.
TEST(WindowsMedia, CodecListCoversTheRatesInBothModes) {
    ComPtr<IWMProfileManager> manager;
    ASSERT_EQ(WMCreateProfileManager(manager.put()), S_OK);
    ComPtr<IWMCodecInfo3> info;
    ASSERT_EQ(manager.As(IID_IWMCodecInfo3, info), S_OK);
    DWORD codecs = 0;
    EXPECT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Audio, &codecs), S_OK);
    // There is exactly one audio codec, which is why codec index 0 is used throughout.
    EXPECT_EQ(codecs, 1u);

    // VBR off with one pass gives the CBR list.
    const auto cbr = ListFormats(info.get(), 0, 1);
    // Only rate and channels are matched here, because each pair may appear at several bit rates.
    for (const uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u})
        for (const uint16_t channels : {1, 2})
            EXPECT_TRUE(std::any_of(
                cbr.begin(), cbr.end(),
                [&](const Listed& f) { return f.rate == rate && f.channels == channels; }))
                << rate << " Hz, " << channels << " channels";
    // kbps × 1000 matches the listed value; for example, 128 gives 128000, from 16000 bytes per
    // second.
    for (const uint32_t kbps : {48u, 64u, 80u, 96u, 128u, 160u, 192u})
        EXPECT_NE(std::find(cbr.begin(), cbr.end(), Listed{44100, 2, kbps * 1000}), cbr.end())
            << kbps;
    // The two-pass VBR list must equal the CBR list entry for entry, so an index found in one
    // names the same rate, channels and bit rate in the other.
    EXPECT_EQ(ListFormats(info.get(), 1, 2), cbr);
    EXPECT_TRUE(ListFormats(info.get(), 1, 1).empty());
}

// A writer for `formatIndex` of the list under the given settings, writing
// to `file`.
struct Writing {
    ComPtr<IWMWriter> writer;
    // The sink and the interface pointers stay alive in the returned struct, so a test can call
    // the preprocessing methods, EndWriting and RemoveSink on the same writer.
    ComPtr<IWMWriterFileSink> sink;
    ComPtr<IWMWriterAdvanced> advanced;
    ComPtr<IWMWriterPreprocess> preprocess;
};

// `beforeBegin` runs once the sink is added, before writing begins.
Writing BeginWriting(const std::string& file, BOOL vbr, DWORD passes, const Listed& wanted,
                     const std::function<void(IWMWriter*)>& beforeBegin = {}) {
    // Builds a fresh profile manager, finds `wanted` in the list for these VBR settings, and
    // writes its index back into GetCodecFormat. The index is valid only because ListFormats keeps
    // format order.
    Writing w;
    ComPtr<IWMProfileManager> manager;
    ComPtr<IWMCodecInfo3> info;
    ComPtr<IWMProfile> profile;
    EXPECT_EQ(WMCreateProfileManager(manager.put()), S_OK);
    EXPECT_EQ(manager.As(IID_IWMCodecInfo3, info), S_OK);
    const auto formats = ListFormats(info.get(), vbr, passes);
    const auto at = std::find(formats.begin(), formats.end(), wanted);
    EXPECT_NE(at, formats.end());
    ComPtr<IWMStreamConfig> config;
    EXPECT_EQ(info->GetCodecFormat(WMMEDIATYPE_Audio, 0, static_cast<DWORD>(at - formats.begin()),
                                   config.put()),
              S_OK);
    // Stream 1 is the stream number the reader later accepts in SetReadStreamSamples; stream 2 is
    // refused there.
    EXPECT_EQ(config->SetStreamNumber(1), S_OK);
    // The profile starts empty and receives the single audio stream, so writer input 0 is that
    // stream.
    EXPECT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.put()), S_OK);
    EXPECT_EQ(profile->AddStream(config.get()), S_OK);
    EXPECT_EQ(WMCreateWriter(nullptr, w.writer.put()), S_OK);
    EXPECT_EQ(w.writer->SetProfile(profile.get()), S_OK);
    EXPECT_EQ(WMCreateWriterFileSink(w.sink.put()), S_OK);
    // The sink opens the wide form of the name, so a name that is not valid UTF-8 still reaches
    // the file system.
    EXPECT_EQ(w.sink->Open(Wide(file).c_str()), S_OK);
    EXPECT_EQ(w.writer.As(IID_IWMWriterAdvanced, w.advanced), S_OK);
    EXPECT_EQ(w.writer.As(IID_IWMWriterPreprocess, w.preprocess), S_OK);
    // The sink is added before the callback runs and before BeginWriting, so attribute tests act
    // on a writer that is fully set up but has not yet begun.
    EXPECT_EQ(w.advanced->AddSink(w.sink.get()), S_OK);
    if (beforeBegin)
        beforeBegin(w.writer.get());
    // After this call, input settings and attributes are refused with E_UNEXPECTED, as the later
    // tests check.
    EXPECT_EQ(w.writer->BeginWriting(), S_OK);
    return w;
}

// Allocates frames × channels × 2 bytes of interleaved 16-bit samples. For example, 4096 stereo
// frames give 16384 bytes. `offset` is in frames, so a call with offset s × 4096 continues the
// phase where the previous sample of 4096 frames stopped.
ComPtr<INSSBuffer> Tone(IWMWriter* writer, int frames, int channels, int offset) {
    ComPtr<INSSBuffer> sample;
    EXPECT_EQ(writer->AllocateSample(static_cast<DWORD>(frames * channels * 2), sample.put()),
              S_OK);
    BYTE* bytes = nullptr;
    sample->GetBuffer(&bytes);
    for (int i = 0; i < frames * channels; ++i) {
        // Within frame k the angle is 0.05 × (offset + k), with half a step added for the right
        // channel. The amplitude 8000 keeps every value well inside int16.
        const auto value =
            static_cast<int16_t>(8000 * std::sin(0.05 * (offset * channels + i) / channels));
        // memcpy writes each value in the host's byte order, two bytes per sample.
        std::memcpy(bytes + 2 * i, &value, 2);
    }
    return sample;
}

// With a two-pass VBR profile, plain writes are refused until every pass
// set has run over the same input; then the file is written and readable.
TEST(WindowsMedia, TwoPassWriterRefusesWritesUntilThePassesRan) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    const std::string file = dir.Path("vbr.wma");
    // A two-pass VBR writer at 44100 Hz stereo and 128 kbit/s, with the same format as the CBR
    // entry.
    Writing w = BeginWriting(file, 1, 2, {44100, 2, 128000});
    std::vector<ComPtr<INSSBuffer>> samples;
    // Twenty samples of 4096 frames are made once, so every pass and the final write see identical
    // input.
    for (int s = 0; s < 20; ++s)
        samples.push_back(Tone(w.writer.get(), 4096, 2, s * 4096));
    // Before any preprocessing, even the first plain write is refused.
    EXPECT_EQ(w.writer->WriteSample(0, 0, 0, samples[0].get()), NS_E_NEEDS_PREPROCESSING);

    DWORD passes = 0;
    // The writer reports how many passes input 0 needs, and the test runs exactly that many.
    EXPECT_EQ(w.preprocess->GetMaxPreprocessingPasses(0, 0, &passes), S_OK);
    ASSERT_GE(passes, 1u);
    EXPECT_EQ(w.preprocess->SetNumPreprocessingPasses(0, 0, passes), S_OK);
    for (DWORD pass = 0; pass < passes; ++pass) {
        EXPECT_EQ(w.preprocess->BeginPreprocessingPass(0, 0), S_OK);
        for (auto& sample : samples)
            EXPECT_EQ(w.preprocess->PreprocessSample(0, 0, 0, sample.get()), S_OK);
        // Until the last pass ends, writes stay refused, even in the middle of a pass.
        if (pass + 1 < passes) {
            EXPECT_EQ(w.writer->WriteSample(0, 0, 0, samples[0].get()), NS_E_NEEDS_PREPROCESSING)
                << "in pass " << pass;
        }
        EXPECT_EQ(w.preprocess->EndPreprocessingPass(0, 0), S_OK);
    }
    // Once every pass has ended, the same 20 samples are accepted in order.
    for (auto& sample : samples)
        EXPECT_EQ(w.writer->WriteSample(0, 0, 0, sample.get()), S_OK);
    EXPECT_EQ(w.writer->EndWriting(), S_OK);
    EXPECT_EQ(w.advanced->RemoveSink(w.sink.get()), S_OK);

    const fixtures::Audio decoded = fixtures::DecodeWithFfmpeg(file);
    EXPECT_EQ(decoded.channels, 2);
    // 20 × 4096 = 81920 frames, with a tolerance of one sample's 4096 frames.
    EXPECT_NEAR(static_cast<double>(decoded.Frames()), 20 * 4096, 4096);
}

// The exact-length setting is taken only as a BOOL on input 0 and only
// before writing begins: the priming must come before the first sample.
TEST(WindowsMedia, ExactLengthIsSetBeforeWriting) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    TempDir dir;
    ComPtr<IWMWriter> writer;
    ASSERT_EQ(WMCreateWriter(nullptr, writer.put()), S_OK);
    ComPtr<IWMWriterAdvanced2> advanced2;
    ASSERT_EQ(writer.As(IID_IWMWriterAdvanced2, advanced2), S_OK);
    // A 4-byte BOOL set to 1, passed by address as the setting's value.
    const BOOL on = 1;
    const auto* value = reinterpret_cast<const BYTE*>(&on);
    const struct {
        DWORD input;
        const WCHAR* name;
        WMT_ATTR_DATATYPE type;
        WORD length;
        HRESULT result;
    } cases[] = {
        {0, g_wszExactLength, WMT_TYPE_BOOL, 4, S_OK},
        {1, g_wszExactLength, WMT_TYPE_BOOL, 4, E_INVALIDARG},
        {0, u"_SOMETHINGELSE", WMT_TYPE_BOOL, 4, E_INVALIDARG},
        {0, g_wszExactLength, WMT_TYPE_DWORD, 4, E_INVALIDARG},
        {0, g_wszExactLength, WMT_TYPE_BOOL, 2, E_INVALIDARG},
    };
    for (const auto& c : cases)
        EXPECT_EQ(advanced2->SetInputSetting(c.input, c.name, c.type, value, c.length), c.result);

    // A CBR writer that has already begun, which is the state the late setting below must be
    // refused in.
    Writing w = BeginWriting(dir.Path("late.wma"), 0, 1, {44100, 2, 128000});
    // Re-points advanced2 at the new writer, releasing the first writer.
    ASSERT_EQ(w.writer.As(IID_IWMWriterAdvanced2, advanced2), S_OK);
    EXPECT_EQ(advanced2->SetInputSetting(0, g_wszExactLength, WMT_TYPE_BOOL, value, 4),
              E_UNEXPECTED);
    // EndWriting still succeeds when no sample was written.
    EXPECT_EQ(w.writer->EndWriting(), S_OK);
}

// A pass that sees other input than the first is an error, not a file
// whose analysis does not fit its audio.
TEST(WindowsMedia, PassesMustSeeTheSameInput) {
    TempDir dir;
    // Mono 22050 Hz at 32 kbit/s in two-pass VBR; the 1000-frame sample is 2000 bytes.
    Writing w = BeginWriting(dir.Path("vbr.wma"), 1, 2, {22050, 1, 32000});
    ComPtr<INSSBuffer> sample = Tone(w.writer.get(), 1000, 1, 0);
    EXPECT_EQ(w.preprocess->SetNumPreprocessingPasses(0, 0, 2), S_OK);
    // The first pass sees the sample twice (2000 frames), the second only once (1000 frames).
    EXPECT_EQ(w.preprocess->BeginPreprocessingPass(0, 0), S_OK);
    EXPECT_EQ(w.preprocess->PreprocessSample(0, 0, 0, sample.get()), S_OK);
    EXPECT_EQ(w.preprocess->PreprocessSample(0, 0, 0, sample.get()), S_OK);
    EXPECT_EQ(w.preprocess->EndPreprocessingPass(0, 0), S_OK);
    EXPECT_EQ(w.preprocess->BeginPreprocessingPass(0, 0), S_OK);
    EXPECT_EQ(w.preprocess->PreprocessSample(0, 0, 0, sample.get()), S_OK);
    // The mismatch is reported when the second pass ends, not at the sample itself.
    EXPECT_EQ(w.preprocess->EndPreprocessingPass(0, 0), NS_E_INVALID_DATA);
    // A sample that is not whole frames is refused outright.
    EXPECT_EQ(sample->SetLength(3), S_OK);
    // A mono 16-bit frame is 2 bytes, so 3 bytes is not a whole number of frames.
    EXPECT_EQ(w.writer->WriteSample(0, 0, 0, sample.get()), E_INVALIDARG);
    EXPECT_EQ(w.writer->EndWriting(), S_OK);
}

// What the writer writes, the reader reads back, under a name that is not
// valid UTF-8 (the bytes cross the UTF-16 interface unchanged; on Windows,
// whose names are UTF-16 already, one beyond ASCII). Times run on without
// gaps and the end repeats.
TEST(WindowsMedia, ReaderReadsWhatTheWriterWrote) {
    TempDir dir;
#ifdef _WIN32
    const std::string file = dir.Path("b\xC3\xA9 name.wma");
#else
    const std::string file = dir.Path("bad\xff\xfe name.wma");
#endif
    {
        Writing w = BeginWriting(file, 0, 1, {16000, 1, 32000});
        // Ten samples of 1600 frames at 16000 Hz make 16000 frames, one second of input.
        for (int s = 0; s < 10; ++s)
            EXPECT_EQ(w.writer->WriteSample(0, 0, 0, Tone(w.writer.get(), 1600, 1, s * 1600).get()),
                      S_OK);
        EXPECT_EQ(w.writer->EndWriting(), S_OK);
    }
    // Checks through the narrow name that the file the wide name created is a regular file.
    ASSERT_GE(platform::RegularFileSize(file), 0);

    ComPtr<IWMSyncReader> reader;
    ASSERT_EQ(WMCreateSyncReader(nullptr, WMT_RIGHT_PLAYBACK, reader.put()), S_OK);
    ASSERT_EQ(reader->Open(Wide(file).c_str()), S_OK);
    // Stream 1 exists and stream 2 does not, so only the first call succeeds.
    EXPECT_EQ(reader->SetReadStreamSamples(1, 0), S_OK);
    EXPECT_EQ(reader->SetReadStreamSamples(2, 0), E_INVALIDARG);
    DWORD count = 0;
    // Output 0 has a single format, decoded PCM in the file's own rate and channel count.
    EXPECT_EQ(reader->GetOutputFormatCount(0, &count), S_OK);
    ASSERT_EQ(count, 1u);
    ComPtr<IWMOutputMediaProps> props;
    ASSERT_EQ(reader->GetOutputFormat(0, 0, props.put()), S_OK);
    GUID subtype{};
    WAVEFORMATEX wave{};
    ASSERT_TRUE(ReadWaveMediaType(props.get(), &subtype, &wave));
    EXPECT_TRUE(subtype == WMMEDIASUBTYPE_PCM);
    EXPECT_EQ(wave.nSamplesPerSec, 16000u);
    EXPECT_EQ(wave.nChannels, 1);
    EXPECT_EQ(wave.wBitsPerSample, 16);

    ComPtr<IWMHeaderInfo> header;
    ASSERT_EQ(reader.As(IID_IWMHeaderInfo, header), S_OK);
    WORD stream = 0;
    WMT_ATTR_DATATYPE type{};
    QWORD duration = 0;
    // On input, `length` gives the buffer size, 8 bytes for the QWORD duration.
    WORD length = 8;
    EXPECT_EQ(header->GetAttributeByName(&stream, g_wszWMDuration, &type,
                                         reinterpret_cast<BYTE*>(&duration), &length),
              S_OK);
    EXPECT_EQ(type, WMT_TYPE_QWORD);
    // The duration is in 100-ns units, so 1.0e7 is one second; the tolerance is a tenth of that.
    EXPECT_NEAR(static_cast<double>(duration), 1.0e7, 0.1e7); // one second of input

    QWORD expectedTime = 0;
    uint64_t bytes = 0;
    for (;;) {
        ComPtr<INSSBuffer> sample;
        QWORD time = 0, sampleDuration = 0;
        // `output` starts at 9 so that the check below sees the reader actually write 0.
        DWORD flags = 0, output = 9;
        const HRESULT result = reader->GetNextSample(0, sample.put(), &time, &sampleDuration,
                                                     &flags, &output, nullptr);
        if (result == NS_E_NO_MORE_SAMPLES)
            break;
        ASSERT_EQ(result, S_OK);
        EXPECT_EQ(output, 0u);
        // Each sample must start where the previous one ended, within one unit, so the times have
        // no gaps.
        EXPECT_NEAR(static_cast<double>(time), static_cast<double>(expectedTime), 1.0);
        expectedTime = time + sampleDuration;
        BYTE* data = nullptr;
        DWORD sampleLength = 0;
        EXPECT_EQ(sample->GetBufferAndLength(&data, &sampleLength), S_OK);
        bytes += sampleLength;
    }
    // Mono 16-bit output has 2 bytes per frame, so bytes / 2 is frames: about 16000, within 1024.
    EXPECT_NEAR(static_cast<double>(bytes) / 2, 16000, 1024);
    ComPtr<INSSBuffer> after;
    QWORD time = 0, sampleDuration = 0;
    // After the end, the reader repeats NS_E_NO_MORE_SAMPLES and accepts null flag and output
    // pointers.
    EXPECT_EQ(
        reader->GetNextSample(0, after.put(), &time, &sampleDuration, nullptr, nullptr, nullptr),
        NS_E_NO_MORE_SAMPLES);
}

// The bytes of 16-bit PCM the reader gives for the whole file.
uint64_t BytesReadBack(const std::string& file) {
    // Adds up the byte lengths of every decoded sample from output 0. Any result other than S_OK
    // ends the loop, and that result must be NS_E_NO_MORE_SAMPLES.
    ComPtr<IWMSyncReader> reader;
    EXPECT_EQ(WMCreateSyncReader(nullptr, WMT_RIGHT_PLAYBACK, reader.put()), S_OK);
    EXPECT_EQ(reader->Open(Wide(file).c_str()), S_OK);
    uint64_t bytes = 0;
    for (;;) {
        ComPtr<INSSBuffer> sample;
        QWORD time = 0, duration = 0;
        const HRESULT result =
            reader->GetNextSample(0, sample.put(), &time, &duration, nullptr, nullptr, nullptr);
        if (result != S_OK) {
            EXPECT_EQ(result, NS_E_NO_MORE_SAMPLES);
            return bytes;
        }
        DWORD length = 0;
        BYTE* data = nullptr;
        EXPECT_EQ(sample->GetBufferAndLength(&data, &length), S_OK);
        bytes += length;
    }
}

// Assembles `size` bytes from `at` as little-endian, working from the last byte down so the first
// byte ends up lowest. For example, bytes 10 27 with size 2 give 0x2710 = 10000. The caller keeps
// at + size within `bytes`.
uint64_t Le(const std::string& bytes, size_t at, size_t size) {
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// The ids (as their first four bytes, little-endian) of an ASF file's
// header objects, after checking that the header's size and object count
// are those of the objects in it, and the Header Extension's data size that
// of its own.
std::vector<uint32_t> HeaderObjects(const std::string& file) {
    // Reads the header's total size at offset 16 and its object count at 24; the first child
    // object starts at 30.
    const std::string bytes = fixtures::ReadBytes(file);
    std::vector<uint32_t> ids;
    // Fewer than 30 bytes cannot hold those fields.
    if (bytes.size() < 30) {
        ADD_FAILURE() << "no header";
        return ids;
    }
    const uint64_t size = Le(bytes, 16, 8);
    EXPECT_LE(size, bytes.size());
    size_t at = 30;
    // Each child has its id at its start and its size 16 bytes in, so no child is smaller than 24
    // bytes.
    while (at + 24 <= size) {
        const uint64_t objectSize = Le(bytes, at + 16, 8);
        // A child size below 24 or one running past the header stops the walk. The check on `at`
        // below then fails.
        if (objectSize < 24 || at + objectSize > size)
            break;
        const auto id = static_cast<uint32_t>(Le(bytes, at, 4));
        if (id == 0x5FBF03B5) { // the Header Extension
            // The 4-byte data size at offset 42 must cover the rest of the object: objectSize −
            // 46.
            EXPECT_EQ(Le(bytes, at + 42, 4), objectSize - 46);
        }
        ids.push_back(id);
        at += objectSize;
    }
    // For example, a 5000-byte header needs children whose sizes add up to 4970.
    EXPECT_EQ(at, size) << "the objects fill the header";
    EXPECT_EQ(ids.size(), Le(bytes, 24, 4)) << "the header's object count";
    return ids;
}

// The writer takes the file's attributes before writing begins and writes
// them into the header with the stream: the Content Description's strings
// there, the others in the one Extended Content Description, a picture too
// long for its 16-bit length in a Metadata Library inside the one Header
// Extension. What the types or lengths do not fit is refused. The sound
// reads back as without them, and the header's sizes and counts are right.
TEST(WindowsMedia, WriterPutsItsAttributesIntoTheHeader) {
    SKIP_WITHOUT_REFERENCE_TOOLS();
    REQUIRE_TOOLS("ffprobe");
    TempDir dir;
    // Æ is U+00C6, which ffprobe must show as UTF-8 C3 86.
    const std::u16string first = u"First", title = u"Tagged", album = u"Album \u00C6";
    const DWORD number = 7;
    // The strings are passed as their UTF-16 code units, with the terminating NUL counted.
    // "Tagged" gives (6 + 1) × 2 = 14 bytes.
    const auto bytesOf = [](const std::u16string& text) {
        return reinterpret_cast<const BYTE*>(text.c_str());
    };
    const auto lengthOf = [](const std::u16string& text) {
        return static_cast<WORD>((text.size() + 1) * 2);
    };
    // Starts with the bytes of a PNG signature and grows with the bytes size × 7, truncated to
    // char, up to 70000. That is past 65535, the most a 16-bit length can state.
    std::string image = "\x89PNG\r\n\x1a\n";
    while (image.size() < 70000) // beyond an Extended Content Description's 16 bits
        image += static_cast<char>(image.size() * 7);
    std::u16string mime = u"image/png", description;
    // `picture` points into `image`, `mime` and `description`, which must outlive the writing. The
    // struct's own bytes are the attribute value.
    WM_PICTURE picture{mime.data(), 3, description.data(), static_cast<DWORD>(image.size()),
                       reinterpret_cast<BYTE*>(image.data())};
    const auto pictureBytes = reinterpret_cast<const BYTE*>(&picture);

    const std::string plain = dir.Path("plain.wma"), tagged = dir.Path("tagged.wma");
    // Both files are written the same way, except that only `tagged` receives attributes in the
    // callback. This lets the header and audio be compared after.
    for (const std::string& file : {plain, tagged}) {
        Writing w = BeginWriting(file, 0, 1, {44100, 2, 128000}, [&](IWMWriter* writer) {
            if (file == plain)
                return;
            // The callback gets a raw IWMWriter*, so the interface is queried directly into the
            // ComPtr.
            ComPtr<IWMHeaderInfo> info;
            ASSERT_EQ(
                writer->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(info.put())),
                S_OK);
            const struct {
                WORD stream;
                const WCHAR* name;
                WMT_ATTR_DATATYPE type;
                const BYTE* value;
                WORD length;
                HRESULT result;
            } cases[] = {
                {0, u"Title", WMT_TYPE_STRING, bytesOf(title), lengthOf(title), S_OK},
                {0, u"WM/AlbumTitle", WMT_TYPE_STRING, bytesOf(first), lengthOf(first), S_OK},
                {0, u"WM/AlbumTitle", WMT_TYPE_STRING, bytesOf(album), lengthOf(album), S_OK},
                {0, u"WM/Number", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&number), 4, S_OK},
                {0, g_wszWMPicture, WMT_TYPE_BINARY, pictureBytes, sizeof picture, S_OK},
                {1, u"Author", WMT_TYPE_STRING, bytesOf(title), lengthOf(title), E_INVALIDARG},
                {0, u"Author", WMT_TYPE_STRING, bytesOf(title), 2, E_INVALIDARG}, // no NUL
                {0, u"Author", WMT_TYPE_STRING, bytesOf(title), 3, E_INVALIDARG},
                {0, u"Author", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&number), 4,
                 E_INVALIDARG},
                {0, u"WM/Number", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&number), 2,
                 E_INVALIDARG},
                {0, g_wszWMPicture, WMT_TYPE_BINARY, pictureBytes, sizeof picture - 1,
                 E_INVALIDARG},
                {0, u"", WMT_TYPE_STRING, bytesOf(title), lengthOf(title), E_INVALIDARG},
                {0, nullptr, WMT_TYPE_STRING, bytesOf(title), lengthOf(title), E_POINTER},
            };
            // A null name is printed as "(null)"; any other name is narrowed with Replace just for
            // the failure message.
            for (const auto& c : cases)
                EXPECT_EQ(info->SetAttribute(c.stream, c.name, c.type, c.value, c.length), c.result)
                    << (c.name ? platform::WideToNarrow(c.name, platform::Unconvertible::Replace)
                               : "(null)")
                    << ", " << c.length << " bytes";
        });
        ComPtr<IWMHeaderInfo> info;
        ASSERT_EQ(w.writer.As(IID_IWMHeaderInfo, info), S_OK);
        EXPECT_EQ(
            info->SetAttribute(0, u"Author", WMT_TYPE_STRING, bytesOf(title), lengthOf(title)),
            E_UNEXPECTED)
            << "once writing has begun";
        // Ten samples of 4410 frames at 44100 Hz make one second in each file.
        for (int s = 0; s < 10; ++s)
            EXPECT_EQ(w.writer->WriteSample(0, 0, 0, Tone(w.writer.get(), 4410, 2, s * 4410).get()),
                      S_OK);
        EXPECT_EQ(w.writer->EndWriting(), S_OK);
    }

    std::string problems;
    // ffprobe must exit with 0 and print nothing at error level for the tagged file.
    EXPECT_EQ(fixtures::Run("ffprobe -v error '" + tagged + "' 2>&1", &problems), 0);
    EXPECT_EQ(problems, "");
    std::string shown;
    // format_tags prints one TAG:key=value line per tag, and nw=1 leaves out the section wrappers.
    fixtures::Run("ffprobe -v error -show_entries format_tags -of default=nw=1 '" + tagged + "'",
                  &shown);
    for (const char* line :
         {"TAG:title=Tagged\n", "TAG:album=Album \xC3\x86\n", "TAG:WM/Number=7\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << " in\n" << shown;
    const std::string bytes = fixtures::ReadBytes(tagged);
    // "First" in UTF-16LE is the 10 bytes searched for; it must not appear anywhere in the file.
    EXPECT_EQ(bytes.find(std::string("F\0i\0r\0s\0t\0", 10)), std::string::npos)
        << "a name set again takes the new value";
    const std::optional<TagPicture> cover = DescribeFile(tagged).tags.cover;
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->mime, "image/png");
    // The full 70000-byte image must come back through the tag reader.
    EXPECT_TRUE(cover->data == image) << cover->data.size() << " bytes";

    const std::vector<uint32_t> plainObjects = HeaderObjects(plain);
    const std::vector<uint32_t> objects = HeaderObjects(tagged);
    // The tagged header has exactly one more object than the plain one.
    EXPECT_EQ(objects.size(), plainObjects.size() + 1) << "a Content Description";
    for (const uint32_t id : {0x5FBF03B5u, 0xD2D0A440u, 0x75B22633u}) // one each
        EXPECT_EQ(std::count(objects.begin(), objects.end(), id), 1) << std::hex << id;
    // `properties` is where that byte pattern first occurs; the 8 bytes at 40 past it must equal
    // the whole file's length, including the larger header.
    const size_t properties = bytes.find("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11");
    ASSERT_NE(properties, std::string::npos);
    EXPECT_EQ(Le(bytes, properties + 40, 8), bytes.size()) << "the file size it states";
    // The attributes must not change the audio: the reader's byte counts and ffmpeg's decoded
    // samples both match.
    EXPECT_EQ(BytesReadBack(tagged), BytesReadBack(plain));
    EXPECT_EQ(fixtures::DecodeWithFfmpeg(tagged).samples,
              fixtures::DecodeWithFfmpeg(plain).samples);

    ComPtr<IWMSyncReader> reader;
    ASSERT_EQ(WMCreateSyncReader(nullptr, WMT_RIGHT_PLAYBACK, reader.put()), S_OK);
    ComPtr<IWMHeaderInfo> readerInfo;
    ASSERT_EQ(reader.As(IID_IWMHeaderInfo, readerInfo), S_OK);
    // The reader's header interface answers queries but refuses writes with E_NOTIMPL.
    EXPECT_EQ(
        readerInfo->SetAttribute(0, u"Title", WMT_TYPE_STRING, bytesOf(title), lengthOf(title)),
        E_NOTIMPL);
}

// Names reach the file system as plain paths, never through one of
// FFmpeg's protocols (which would read standard input or the network).
TEST(WindowsMedia, NamesAreLocalFilesOnly) {
    // Each name would be a protocol address if passed to FFmpeg as it stands. Open must fail with
    // the file-open error instead.
    for (const char16_t* name : {u"pipe:0", u"http://127.0.0.1:9/x.wma", u"concat:a.wma|b.wma"}) {
        ComPtr<IWMSyncReader> reader;
        ASSERT_EQ(WMCreateSyncReader(nullptr, WMT_RIGHT_PLAYBACK, reader.put()), S_OK);
        EXPECT_EQ(reader->Open(name), NS_E_FILE_OPEN_FAILED);
    }
}

} // namespace
