// _api: the native half of drelvox.convert, drelvox.info and drelvox.play.
// It drives the control in this process through its C++ surface, the way
// the drelvox command does (the same option table, checks, set-up and job
// loop), with the interpreter's lock released while a job runs.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/ConvertArgs.h"
#include "cli/FileProblem.h"
#include "cli/RunJob.h"
#include "control/CVarnelle.h"
#include "job/EncodeMemory.h"
#include "job/FormatTable.h"
#include "job/MemoryReader.h"
#include "platform/WaveOut.h"
#include "python/PlaybackSession.h"
#include "python/ReadingMode.h"
#include "tags/TagReader.h"
#include "tags/TagSet.h"

namespace py = pybind11;

namespace {

// The calls that run with the interpreter's lock released, on any thread.
// The interpreter's exit stops the conversions among them and waits until
// every one has its lock back: a daemon thread still converting at exit
// would otherwise be frozen mid-job, its worker writing on into a process
// that is tearing down, its file never finished.
class NativeCalls {
  public:
    // Taken with the lock held, before releasing it. Once the exit has
    // begun, a conversion starts only on the exiting thread (an exit
    // handler's); false for one elsewhere.
    bool Enter(bool conversion) {
        std::lock_guard<std::mutex> lock(mutex);
        if (conversion && StopsHere())
            return false;
        ++running;
        return true;
    }
    // Once the lock is held again.
    void Leave() {
        std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0)
            idle.notify_all();
    }
    // Whether a conversion on this thread is to stop; asked between its
    // waits.
    bool StopsThisThread() {
        std::lock_guard<std::mutex> lock(mutex);
        return StopsHere();
    }
    // Stops the conversions and waits until no call runs; with the lock
    // released, so that those calls can take it to end.
    void StopAll() {
        std::unique_lock<std::mutex> lock(mutex);
        exiting = std::this_thread::get_id();
        stopping = true;
        idle.wait(lock, [this] { return running == 0; });
    }

  private:
    bool StopsHere() const { return stopping && std::this_thread::get_id() != exiting; }

    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool stopping = false;
    std::thread::id exiting;
};

NativeCalls& Calls() {
    static NativeCalls calls;
    return calls;
}

// One call's place in Calls(), for as long as it lives; made and ended
// with the interpreter's lock held.
template <bool conversion> class NativeCall {
  public:
    NativeCall() {
        // As for a conversion stopped by the exit: the thread ends quietly.
        if (!Calls().Enter(conversion)) {
            PyErr_SetNone(PyExc_SystemExit);
            throw py::error_already_set();
        }
    }
    ~NativeCall() { Calls().Leave(); }
    NativeCall(const NativeCall&) = delete;
    NativeCall& operator=(const NativeCall&) = delete;
};
using ConversionCall = NativeCall<true>;
using OtherCall = NativeCall<false>;
// For pybind11's call guards: counted, then the lock released.
using Unlocked = py::call_guard<OtherCall, py::gil_scoped_release>;

// A format keyword that names no format we write: the control's "no
// encoder" result, as a conversion to an unknown extension gets.
bool NamesAnUnknownFormat(const std::vector<KeywordOption>& options) {
    for (const KeywordOption& option : options)
        if (option.keyword == "format" && !FormatNamed(option.word))
            return true;
    return false;
}

py::tuple NoEncoderResult() {
    return py::make_tuple(static_cast<int>(ResultCode::NoEncoder),
                          CVarnelle::ResultText(ResultCode::NoEncoder), "", 0, "", 0.0, 0);
}

// The keywords as the command's options; a usage error is a ValueError.
ConvertArgs ParsedKeywords(const std::string& input, const std::string& output,
                           const std::vector<KeywordOption>& options, bool strict) {
    std::vector<KeywordOption> given = options;
    // As the command's --strict: SetUpConversion sets the reading mode from
    // the request, and the parse refuses what strict mode cannot write.
    given.push_back({"strict", strict ? 1 : 0, {}});
    ConvertArgs parsed;
    std::string error;
    if (ParseConvertKeywords(input, output, given, parsed, error) != ParseOutcome::Parsed)
        throw py::value_error(error.starts_with("drelvox: ") ? error.substr(9) : error);
    return parsed;
}

// (code, the control's text for it, what failed when the control knows
// ("in.wav: No such file or directory"), the system's error number or 0, a
// line of settings that would work or "", the seconds the job took, the ms
// of sound the output holds).
py::tuple Convert(const std::string& input, const std::string& output,
                  const std::vector<KeywordOption>& options, const py::object& progress,
                  bool strict) {
    if (NamesAnUnknownFormat(options))
        return NoEncoderResult();
    ConvertArgs request = ParsedKeywords(input, output, options, strict);
    // As the command: a FIFO would hold the job until some writer came.
    if (const std::string why = NonRegularInput(input); !why.empty())
        return py::make_tuple(static_cast<int>(ResultCode::CannotAccessInput),
                              CVarnelle::ResultText(ResultCode::CannotAccessInput),
                              input + ": " + why, 0, "", 0.0, 0);

    // What the progress callback raised, or the signal's exception: the job
    // is stopped (its output finished) and the exception raised after it.
    std::optional<py::error_already_set> raised;
    const ConversionCall call;
    bool stoppedForExit = false;
    JobOutcome outcome;
    LONG inputMs = 0;
    const auto began = std::chrono::steady_clock::now();
    {
        py::gil_scoped_release unlocked;
        CVarnelle control;
        ApplyReadingMode(control, strict);
        SetUpConversion(control, request);
        control.get_Duration(&inputMs);
        auto stopFor = [&](py::error_already_set error) {
            raised.emplace(std::move(error));
            control.CancelConversion();
        };
        outcome = RunJob(
            control, [&] { return control.Convert(request.format->id, request.settings); },
            [&](DISPID event, LONG percent) {
                if (event != DISPID_OnConvertProgress || progress.is_none() || raised ||
                    stoppedForExit)
                    return;
                py::gil_scoped_acquire locked;
                try {
                    progress(percent);
                } catch (py::error_already_set& error) {
                    stopFor(std::move(error));
                }
            },
            [&] {
                if (!stoppedForExit && Calls().StopsThisThread()) {
                    stoppedForExit = true;
                    control.CancelConversion();
                }
                if (raised || stoppedForExit)
                    return;
                // Ctrl-C: the interpreter's handler runs only when asked.
                py::gil_scoped_acquire locked;
                if (PyErr_CheckSignals() != 0)
                    stopFor(py::error_already_set());
            });
    }
    // The thread's code after this call must not take the output for
    // whole; SystemExit ends the thread without a word.
    if (stoppedForExit && !raised) {
        PyErr_SetNone(PyExc_SystemExit);
        throw py::error_already_set();
    }
    if (raised) {
        py::error_already_set error = std::move(*raised);
        raised.reset();
        throw error;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
    return py::make_tuple(static_cast<int>(outcome.result), outcome.resultText, outcome.detail,
                          outcome.systemError, RefusalHint(request, outcome.result),
                          elapsed.count(), ConvertedMs(request, inputMs));
}

// The sample type of a NumPy array's elements; none for any other.
std::optional<SampleType> TypeOf(const py::array& data) {
    if (data.dtype().equal(py::dtype::of<float>()))
        return SampleType::Float32;
    if (data.dtype().equal(py::dtype::of<double>()))
        return SampleType::Float64;
    if (data.dtype().equal(py::dtype::of<int16_t>()))
        return SampleType::Int16;
    if (data.dtype().equal(py::dtype::of<int32_t>()))
        return SampleType::Int32;
    return std::nullopt;
}

// Writes a (frames, channels) C-contiguous array at `rate` as convert
// writes its output, with the same keywords; the same tuple as Convert's.
py::tuple Write(const std::string& output, const py::array& data, uint32_t rate,
                const std::vector<KeywordOption>& options, const py::object& progress,
                bool strict) {
    const std::optional<SampleType> type = TypeOf(data);
    if (!type || data.ndim() != 2 || !(data.flags() & py::array::c_style))
        throw py::value_error("the samples must be a C-contiguous (frames, channels) array of "
                              "float32, float64, int16 or int32");
    if (NamesAnUnknownFormat(options))
        return NoEncoderResult();
    ConvertArgs parsed = ParsedKeywords({}, output, options, strict);
    EncodeRequest request{output,
                          parsed.format,
                          parsed.settings,
                          parsed.bitrateGiven,
                          strict ? ReadingMode::Strict : ReadingMode::Extended,
                          parsed.tags,
                          static_cast<int32_t>(parsed.volume),
                          static_cast<int32_t>(parsed.begin),
                          static_cast<int32_t>(parsed.end)};
    const MemorySound sound{data.data(), static_cast<uint64_t>(data.shape(0)), rate,
                            static_cast<uint16_t>(std::min<py::ssize_t>(data.shape(1), 65535)),
                            *type};

    // As in Convert: what progress raised, or the signal's exception, stops
    // the run (its output finished) and is raised after it.
    std::optional<py::error_already_set> raised;
    const ConversionCall call;
    bool stoppedForExit = false;
    Status outcome;
    const auto began = std::chrono::steady_clock::now();
    {
        py::gil_scoped_release unlocked;
        auto report = [&](int32_t percent) {
            if (progress.is_none() || raised)
                return;
            py::gil_scoped_acquire locked;
            try {
                progress(percent);
            } catch (py::error_already_set& failure) {
                raised.emplace(std::move(failure));
            }
        };
        // The lock is taken for a signal's handler now and then, not at each
        // of the chain's passes.
        auto lastLook = began;
        auto stop = [&] {
            if (raised || stoppedForExit)
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now - lastLook < std::chrono::milliseconds(50))
                return false;
            lastLook = now;
            if (Calls().StopsThisThread())
                return stoppedForExit = true;
            py::gil_scoped_acquire locked;
            if (PyErr_CheckSignals() != 0)
                raised.emplace();
            return raised.has_value();
        };
        outcome = EncodeMemory(sound, request, report, stop);
    }
    if (stoppedForExit && !raised) {
        PyErr_SetNone(PyExc_SystemExit);
        throw py::error_already_set();
    }
    if (raised) {
        py::error_already_set failure = std::move(*raised);
        raised.reset();
        throw failure;
    }
    parsed.settings = request.settings;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
    const long long soundMs = rate ? static_cast<long long>(sound.frames * 1000 / rate) : 0;
    return py::make_tuple(static_cast<int>(outcome.code), CVarnelle::ResultText(outcome.code),
                          outcome.detail, outcome.systemError, RefusalHint(parsed, outcome.code),
                          elapsed.count(), ConvertedMs(parsed, soundMs));
}

// (code, text, what failed, system error number, duration ms, channels, rate, bits, container,
// codec, bit rate, encoder delay, encoder padding, tags, cover MIME type, cover bytes, "float"
// for float samples); what is unknown is None, and there are no tags in strict mode.
py::tuple Info(const std::string& path, bool strict) {
    WAVEFORMATEX format{};
    LONG duration = 0;
    Status status;
    FileFacts facts;
    int64_t bitRate = 0;
    const OtherCall call;
    {
        py::gil_scoped_release unlocked;
        CVarnelle control;
        ApplyReadingMode(control, strict);
        control.SetInputFile(path);
        if (control.GetInputFormat(&format)) {
            control.get_Duration(&duration);
            facts = DescribeFile(path);
            bitRate = AverageBitRate(facts, path, duration);
            if (strict)
                facts.tags = {};
        } else
            status = control.LastJobStatus();
    }
    auto known = [](const auto& value) -> py::object {
        if (value)
            return py::int_(*value);
        return py::none();
    };
    auto text = [](const std::string& value) -> py::object {
        if (value.empty())
            return py::none();
        return py::str(value);
    };
    py::dict tags;
    for (const auto& [field, value] : facts.tags.fields)
        tags[py::str(field)] = py::str(value);
    const auto& cover = facts.tags.cover;
    return py::make_tuple(
        static_cast<int>(status.code), CVarnelle::ResultText(status.code), status.detail,
        status.systemError, static_cast<long>(duration), format.nChannels, format.nSamplesPerSec,
        format.wBitsPerSample, text(facts.container), text(facts.codec),
        bitRate > 0 ? py::object(py::int_(bitRate)) : py::none(), known(facts.encoderDelay),
        known(facts.encoderPadding), tags, cover ? py::object(py::str(cover->mime)) : py::none(),
        cover ? py::object(py::bytes(cover->data)) : py::none(),
        !strict && format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? py::object(py::str("float"))
                                                               : py::none());
}

py::list FormatRows() {
    py::list rows;
    for (const FormatRow& row : Formats()) {
        py::list extensions;
        for (const char* extension : row.extensions)
            if (extension)
                extensions.append(extension);
        rows.append(py::make_tuple(row.name, extensions, row.makeDecoder != nullptr,
                                   row.makeEncoder != nullptr, row.tags != TagContainer::None,
                                   row.extendedOnly));
    }
    return rows;
}

// A file's sound into NumPy arrays (frames x channels) through the memory
// sink; decoding runs with the interpreter's lock released.
class ArrayReader {
  public:
    // (code, text, what failed): 0 when the file opened.
    py::tuple Open(const std::string& path, uint32_t rate, uint16_t channels,
                   const std::string& dtype, int32_t beginMs, int32_t endMs, int32_t volume,
                   bool strict) {
        MemoryRequest request;
        request.reading = strict ? ReadingMode::Strict : ReadingMode::Extended;
        request.rate = rate;
        request.channels = channels;
        request.type = dtype == "int16"   ? SampleType::Int16
                       : dtype == "int32" ? SampleType::Int32
                                          : SampleType::Float32;
        request.beginMs = beginMs;
        request.endMs = endMs;
        request.volumePercent = volume;
        Status status;
        {
            py::gil_scoped_release unlocked;
            status = reader.Open(path, request);
        }
        return py::make_tuple(static_cast<int>(status.code), CVarnelle::ResultText(status.code),
                              status.detail);
    }
    uint32_t Rate() const { return reader.Rate(); }
    uint16_t Channels() const { return reader.Channels(); }
    // Up to `frames` frames; fewer only at the end.
    py::array Read(size_t frames) {
        py::array block = Empty(frames);
        const size_t got = ReadInto(block, 0);
        if (got < frames)
            Resize(block, got);
        return block;
    }
    // Everything to the end, in one array the chain writes into, sized by
    // the input's length (with some room where that is a guess).
    py::array ReadAll() {
        // A header's length is not trusted beyond a gigabyte set aside
        // before the sound is seen; a longer sound grows the array.
        constexpr uint64_t kMostAhead = uint64_t{1} << 30;
        const uint64_t hint = reader.FramesHint();
        const uint64_t wanted = reader.Frames() ? hint : hint + hint / 64 + 4096;
        size_t room = static_cast<size_t>(
            std::min(wanted, kMostAhead / std::max<size_t>(reader.FrameBytes(), 1)));
        py::array whole = Empty(room);
        size_t got = ReadInto(whole, 0);
        while (got == room && reader.FrameBytes()) {
            // Whether the sound goes on past its stated length is seen in a
            // small block: growing the array fills its new rows first.
            constexpr size_t kProbe = 1 << 16;
            const py::array more = Read(kProbe);
            const auto extra = static_cast<size_t>(more.shape(0));
            if (extra == 0)
                break;
            room = got + extra + std::max(room / 2, kProbe);
            Resize(whole, room);
            std::memcpy(static_cast<uint8_t*>(whole.mutable_data()) + got * reader.FrameBytes(),
                        more.data(), extra * reader.FrameBytes());
            got += extra;
            if (extra < kProbe)
                break;
            got += ReadInto(whole, got);
        }
        if (got < room)
            Resize(whole, got);
        return whole;
    }
    int Outcome() const { return static_cast<int>(reader.Outcome()); }
    py::object Frames() const {
        if (const auto frames = reader.Frames())
            return py::int_(*frames);
        return py::none();
    }
    void Close() {
        py::gil_scoped_release unlocked;
        reader.Close();
    }

  private:
    // Frames from `at` to the end of `into`'s rows, read with the
    // interpreter's lock released; returns how many came.
    size_t ReadInto(py::array& into, size_t at) {
        const auto rows = static_cast<size_t>(into.shape(0));
        auto* start = static_cast<uint8_t*>(into.mutable_data()) + at * reader.FrameBytes();
        py::gil_scoped_release unlocked;
        return reader.Read(start, rows - at);
    }
    // In place: shrinking keeps the rows; growing copies them and fills the
    // new ones.
    void Resize(py::array& array, size_t frames) const {
        array.resize(std::vector<py::ssize_t>{static_cast<py::ssize_t>(frames),
                                              static_cast<py::ssize_t>(reader.Channels())},
                     false);
    }
    py::array Empty(size_t frames) const {
        const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(frames),
                                             static_cast<py::ssize_t>(reader.Channels())};
        switch (reader.Type()) {
        case SampleType::Int16:
            return py::array_t<int16_t>(shape);
        case SampleType::Int32:
            return py::array_t<int32_t>(shape);
        default:
            return py::array_t<float>(shape);
        }
    }

    MemoryReader reader;
};

// (keyword, kind, lowest, highest, formats taking it or [] for all, help)
// of every option convert takes by keyword, in the command's table order.
// Where the command takes any 32-bit number for the control to clamp or
// read (volume, the selection), the range is what the control uses.
py::list KeywordRows() {
    py::list rows;
    for (const KeywordInfo& row : ConvertKeywords()) {
        long long low = row.low, high = row.high;
        if (row.keyword == "volume")
            low = CVarnelle::kMinVolume, high = CVarnelle::kMaxVolume;
        else if (row.keyword == "begin_ms" || row.keyword == "end_ms")
            low = 0;
        const char* kind = row.kind == OptionKind::Number  ? "number"
                           : row.kind == OptionKind::Flag  ? "flag"
                           : row.kind == OptionKind::Width ? "width"
                                                           : "word";
        rows.append(py::make_tuple(row.keyword, kind, low, high, row.formats, row.help));
    }
    return rows;
}

} // namespace

PYBIND11_MODULE(_api, m) {
    m.doc() = "Native half of drelvox.convert, drelvox.info and drelvox.play.";
    py::class_<KeywordOption>(m, "Option")
        .def(py::init<std::string, long long, std::string>(), py::arg("keyword"),
             py::arg("number") = 0, py::arg("word") = "");
    m.def("convert", &Convert, py::arg("input"), py::arg("output"), py::arg("options"),
          py::arg("progress"), py::arg("strict"),
          "Converts as `drelvox convert INPUT OUTPUT` does with the options given by keyword "
          "(Option(keyword, number, word)): (code, text, detail, errno, hint, seconds, output ms). "
          "What progress raises stops the job and is raised once the output is finished.");
    m.attr("most_channels") = kMaxChannels;
    m.def("write", &Write, py::arg("output"), py::arg("data"), py::arg("rate"), py::arg("options"),
          py::arg("progress"), py::arg("strict"),
          "Writes a C-contiguous (frames, channels) array of float32, float64, int16 or int32 at "
          "RATE as `convert` writes OUTPUT, with its keywords: the tuple convert returns.");
    m.def(
        "info", &Info, py::arg("path"), py::arg("strict"),
        "(code, text, what failed, duration ms, channels, rate, bits, container, codec, bit rate, "
        "encoder delay, encoder padding, tags, cover MIME type, cover bytes, \"float\" for float "
        "samples) of an input file.");
    m.def(
        "stop_all", [] { Calls().StopAll(); }, py::call_guard<py::gil_scoped_release>(),
        "At the interpreter's exit: stops the conversions of other threads and waits until "
        "their outputs are finished and no call of this module runs.");
    m.def("formats", &FormatRows,
          "(name, extensions, readable, writable, holds tags, not with strict) of every format.");
    m.def("keywords", &KeywordRows,
          "(keyword, kind, lowest, highest, formats taking it or [] for all, help) of every "
          "option convert takes by keyword.");
    m.def("tag_fields", &TagFields, "The tag fields convert's tags take, in order.");
    m.def(
        "devices",
        [] {
            py::list devices;
            for (const SystemOutputName& output : WaveOutSystemDevices())
                devices.append(py::make_tuple(output.name, output.description));
            return devices;
        },
        "(name, description) of every sound output the system offers.");
    m.def(
        "result_text",
        [](int code) { return CVarnelle::ResultText(static_cast<ResultCode>(code)); },
        "The control's text for a result code.");

    using Settings = PlaybackSession::Settings;
    py::class_<PlaybackSession>(m, "Playback")
        .def(py::init([](const std::string& file, const std::string& device, LONG volume,
                         LONG begin, LONG end, LONG start, bool loop, bool strict) {
                 return new PlaybackSession(
                     Settings{file, device, volume, begin, end, start, loop, strict});
             }),
             Unlocked())
        .def(
            "start",
            [](PlaybackSession& s) {
                // Plain values: the call runs without the interpreter's lock.
                const Status status = s.Start();
                return std::make_tuple(static_cast<int>(status.code),
                                       CVarnelle::ResultText(status.code), status.detail,
                                       status.systemError);
            },
            Unlocked())
        .def("close", &PlaybackSession::Close, Unlocked())
        .def("stop", &PlaybackSession::Stop, Unlocked())
        .def("wait", &PlaybackSession::Wait, Unlocked())
        .def("playing", &PlaybackSession::Playing)
        .def("position", &PlaybackSession::Position, Unlocked())
        .def("seek", &PlaybackSession::Seek, Unlocked())
        .def("volume", &PlaybackSession::Volume, Unlocked())
        .def("set_volume", &PlaybackSession::SetVolume, Unlocked())
        .def("duration_ms", &PlaybackSession::DurationMs);

    py::class_<ArrayReader>(m, "Reader")
        .def(py::init<>())
        .def("open", &ArrayReader::Open, py::arg("path"), py::arg("rate"), py::arg("channels"),
             py::arg("dtype"), py::arg("begin_ms"), py::arg("end_ms"), py::arg("volume"),
             py::arg("strict"), "(code, text, what failed): 0 when the file opened.")
        .def("rate", &ArrayReader::Rate)
        .def("channels", &ArrayReader::Channels)
        .def("read", &ArrayReader::Read, py::arg("frames"),
             "Up to FRAMES frames as a (frames, channels) array; fewer only at the end.")
        .def("read_all", &ArrayReader::ReadAll, "The rest of the sound in one array.")
        .def("frames", &ArrayReader::Frames,
             "The frames the whole read gives, where known at the open; else None.")
        .def("outcome", &ArrayReader::Outcome, "Once the end is read: 0, or why it came early.")
        .def("close", &ArrayReader::Close);
}
