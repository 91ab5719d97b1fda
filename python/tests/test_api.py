"""drelvox.convert, info, play and convert_many: the control driven
directly, in this process."""

import errno
import inspect
import json
import os
import pathlib
import pickle
import pydoc
import re
import signal
import struct
import subprocess
import sys
import threading
import time
import typing
import wave

import pytest

import drelvox
from conftest import write_wav


def probe(path):
    """ffprobe's view of a file's first stream and its duration; fails on any
    complaint."""
    done = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries",
         "stream=codec_name,sample_rate,channels:format=duration", "-of", "json", str(path)],
        capture_output=True, text=True,
    )
    assert done.returncode == 0 and done.stderr == "", (path, done.stderr)
    found = json.loads(done.stdout)
    stream = found["streams"][0]
    return (stream["codec_name"], int(stream["sample_rate"]), stream["channels"],
            float(found["format"]["duration"]))


@pytest.fixture(scope="module")
def tone(tmp_path_factory):
    return write_wav(tmp_path_factory.mktemp("in") / "tone.wav", 1.0)


@pytest.mark.parametrize(
    "name, options, codec, rate, channels",
    [
        ("out.wav", {}, "pcm_s16le", 22050, 2),
        ("out.raw", {"format": "wav", "bits": 8}, "pcm_u8", 22050, 2),
        ("out.mp3", {"bitrate": 64, "vbr": True}, "mp3", 22050, 2),
        ("out.ogg", {"quality": 30, "channels": 1}, "vorbis", 22050, 1),
        ("out.aac", {"rate": 44100}, "aac", 44100, 2),
        ("out.m4a", {"quality": 50}, "aac", 22050, 2),
        ("out.amr", {"mode": 4, "dtx": True}, "amr_nb", 8000, 1),
        ("out.mmf", {"rate": 8000, "channels": 1}, "adpcm_yamaha", 8000, 1),
        ("out.wma", {"bitrate": 48}, "wmav2", 22050, 2),
    ],
)
def test_every_output_format_reads_back(tmp_path, tone, name, options, codec, rate, channels):
    result = drelvox.convert(tone, tmp_path / name, **options)
    assert (result.ok, result.output, result.error) == (True, str(tmp_path / name), None)
    found = probe(tmp_path / name)
    assert found[:3] == (codec, rate, channels)
    assert 0.9 < found[3] < 1.2, found


def test_info_reads_the_input_and_defaults_follow_it(tmp_path):
    source = write_wav(tmp_path / "mono.wav", 1.0, rate=11025, channels=1)
    found = drelvox.info(source)
    assert found == drelvox.Info(duration_ms=1000, rate=11025, channels=1, bits=16,
                                 container="wav", codec="pcm_s16le", bit_rate=found.bit_rate)
    assert abs(found.bit_rate - 11025 * 16) < 1000
    drelvox.convert(source, tmp_path / "out.ogg")
    assert probe(tmp_path / "out.ogg")[:3] == ("vorbis", 11025, 1)


def test_tags_travel_unless_told_otherwise(tmp_path, tone):
    # The input's tags come from a first conversion: tags on a tagless WAV.
    source = tmp_path / "tagged.ogg"
    drelvox.convert(tone, source, tags={"title": "Ærø — 東京", "artist": "A", "track": "3/12"})
    assert drelvox.info(source).tags == {"title": "Ærø — 東京", "artist": "A", "track": "3/12"}
    cases = [
        ({}, {"title": "Ærø — 東京", "artist": "A", "track": "3/12"}),
        ({"tags": {}}, {"title": "Ærø — 東京", "artist": "A", "track": "3/12"}),
        ({"tags": {"artist": None, "genre": "Jazz"}},
         {"title": "Ærø — 東京", "track": "3/12", "genre": "Jazz"}),
        ({"tags": False}, {}),
        ({"strict": True}, {}),
        # A value is never read as the command's syntax.
        ({"tags": {"title": "a=b --no-tags --tag artist=x", "track": 4}},
         {"title": "a=b --no-tags --tag artist=x", "artist": "A", "track": "4"}),
    ]
    for options, expected in cases:
        out = tmp_path / "out.m4a"
        drelvox.convert(source, out, **options)
        assert drelvox.info(out).tags == expected, options
    assert drelvox.info(source, strict=True).tags == {}


def six_channels(path):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(6)
        out.setsampwidth(2)
        out.setframerate(8000)
        out.writeframes(bytes(6 * 2 * 800))
    return path


def fifo(path):
    os.mkfifo(path)
    return path


def busy_playback(tmp_path, tone):
    with drelvox.play(tone, device="null") as playback:
        playback.start()


# (case, class, code, the control's text, the call, what failed, errno, the
# file it names)
FAILURES = [
    ("missing input", drelvox.InputError, 1, "Cannot access input file.",
     lambda d, tone: drelvox.convert(d / "missing.wav", d / "out.mp3"),
     "{d}/missing.wav: No such file or directory", errno.ENOENT, "{d}/missing.wav"),
    ("missing info input", drelvox.InputError, 1, "Cannot access input file.",
     lambda d, tone: drelvox.info(d / "missing.mp3"),
     "{d}/missing.mp3: No such file or directory", errno.ENOENT, "{d}/missing.mp3"),
    ("unknown input", drelvox.InputError, 5, "Unable to determine decoder for input file.",
     lambda d, tone: drelvox.info(d / "in.xyz"), "", None, "{d}/in.xyz"),
    ("six channels", drelvox.InputError, 24,
     "Invalid number of channels for input file.\nThe control supports mono and stereo files only.",
     lambda d, tone: drelvox.convert(six_channels(d / "six.wav"), d / "out.wav", strict=True),
     "", None, "{d}/six.wav"),
    # Refused before an open would wait for the FIFO's writer.
    ("FIFO input", drelvox.InputError, 1,
     "Cannot access input file.",
     lambda d, tone: drelvox.convert(fifo(d / "f.wav"), d / "out.mp3"),
     "{d}/f.wav: not a regular file", None, "{d}/f.wav"),
    ("missing folder", drelvox.OutputError, 2, "Cannot access output file.",
     lambda d, tone: drelvox.convert(tone, d / "no" / "out.wav"),
     "{d}/no/out.wav: No such file or directory", errno.ENOENT, "{d}/no/out.wav"),
    ("unknown format", drelvox.FormatError, 6, "Unable to determine encoder for output file.",
     lambda d, tone: drelvox.convert(tone, d / "out.wav", format="xyz"), "", None,
     "{d}/out.wav"),
    ("WMA bit rate", drelvox.FormatError, 14, "Conversion is not possible.",
     lambda d, tone: drelvox.convert(tone, d / "out.wma", bitrate=7), "", None, "{d}/out.wma"),
    ("MMF rate", drelvox.FormatError, 8, "Conversion of source format is not possible.",
     lambda d, tone: drelvox.convert(tone, d / "out.mmf"), "", None, "{d}/out.mmf"),
    ("WAV bits", drelvox.FormatError, 10, "Invalid or unrecognized encoding parameters.",
     lambda d, tone: drelvox.convert(tone, d / "out.wav", bits=12), "", None, "{d}/out.wav"),
    ("a start while playing", drelvox.BusyError, 4,
     "Cannot change paramters while another conversion is in progress.", busy_playback, "",
     None, "{tone}"),
    ("full disk", drelvox.WriteError, 9, "Write error.",
     lambda d, tone: drelvox.convert(tone, "/dev/full", format="wav"),
     "/dev/full: No space left on device", errno.ENOSPC, "/dev/full"),
]


@pytest.mark.parametrize("case, kind, code, text, fail, detail, number, path", FAILURES,
                         ids=[f[0] for f in FAILURES])
def test_each_failure_raises_its_class_with_the_controls_text_and_what_failed(
        tmp_path, tone, case, kind, code, text, fail, detail, number, path):
    with pytest.raises(kind) as raised:
        fail(tmp_path, tone)
    error = raised.value
    said = detail.format(d=tmp_path)
    assert type(error) is kind and isinstance(error, drelvox.Error)
    assert (error.code, error.text, error.detail) == (code, text, said)
    assert (error.errno, error.strerror) == (number, number and os.strerror(number))
    assert os.fspath(error.path) == path.format(d=tmp_path, tone=tone)
    assert str(error).startswith(text + "\n" + said if said else text)
    # The exception crosses processes whole (convert_many's executors, Dask).
    again = pickle.loads(pickle.dumps(error))
    assert (type(again), again.errno, again.path, str(again)) == (
        kind, error.errno, error.path, str(error))


# str(error) is what the command prints on its standard error for the same
# conversion, hint included.
@pytest.mark.parametrize("args, options", [
    (("missing.wav", "out.mp3"), {}),
    (("in.wav", "no/out.wav"), {}),
    (("in.wav", "/dev/full"), {"format": "wav"}),
    (("in.wav", "out.wma"), {"bitrate": 7}),
    (("in.wav", "out.mmf"), {}),
])
def test_an_errors_words_are_the_commands(tmp_path, command, args, options):
    write_wav(tmp_path / "in.wav", 0.2)
    src, dst = (a if a.startswith("/") else str(tmp_path / a) for a in args)
    with pytest.raises(drelvox.Error) as raised:
        drelvox.convert(src, dst, **options)
    words = [w for k, v in options.items() for w in (f"--{k}", str(v))]
    done = subprocess.run([str(command), "convert", src, dst, "--quiet", *words],
                          capture_output=True, text=True)
    assert done.returncode == 1
    assert done.stderr == str(raised.value) + "\n"


def test_the_signature_type_hints_and_help_come_from_the_tables():
    signature = inspect.signature(drelvox.convert)
    hints = typing.get_type_hints(drelvox.convert)
    written = [name for name, _, _, writes, _, _ in drelvox._api.formats() if writes]
    assert set(typing.get_args(typing.get_args(hints["format"])[0])) == set(written)
    doc = pydoc.render_doc(drelvox.convert, renderer=pydoc.plaintext)
    for name in written:
        assert f"{name!r}" in doc, name
    own = {"tag", "no_tags", "no_cover", "strict"}
    for keyword, kind, low, high, formats, _ in drelvox._api.keywords():
        if keyword in own:
            continue
        parameter = signature.parameters[keyword]
        assert (parameter.kind, parameter.default) == (parameter.KEYWORD_ONLY, None), keyword
        assert f"\n    {keyword} (" in drelvox.convert.__doc__, keyword
    # The defaults the format rows hold, as the command's usage says them.
    for said in ("quality (ogg, aac and mp4; 0..100): quality 0 to 100 (default 50 for ogg, "
                 "100 for aac and mp4)", "level (flac; 0..8)", "volume (every format; 10..500)",
                 "begin_ms (every format; 0 or more)"):
        assert said in " ".join(drelvox.convert.__doc__.split()), said
    assert "--" not in drelvox.convert.__doc__


# Each keyword checked in Python's terms before anything starts: the range
# named, the wrong type and unknown tags refused; and values no command
# syntax reads.
KEYWORD_CHECKS = [
    ({"volume": 5000}, ValueError, r"^volume=5000 is out of range \(10\.\.500\)$"),
    ({"volume": 9}, ValueError, r"^volume=9 is out of range \(10\.\.500\)$"),
    ({"begin_ms": -1}, ValueError, r"^begin_ms=-1 is out of range \(0 or more\)$"),
    ({"end_ms": -5}, ValueError, r"^end_ms=-5 is out of range \(0 or more\)$"),
    ({"quality": 101}, ValueError, r"^quality=101 is out of range \(0\.\.100\)$"),
    ({"format": "flac", "level": 9}, ValueError, r"^level=9 is out of range \(0\.\.8\)$"),
    ({"rate": 0}, ValueError, r"^rate=0 is out of range \(1 or more\)$"),
    ({"rate": 44100.0}, TypeError, r"^rate must be an int, not float$"),
    ({"quality": True}, TypeError, r"^quality must be an int, not bool$"),
    ({"format": 3}, TypeError, r"^format must be a str, not int$"),
    ({"bits": "32x"}, ValueError, r"^bits='32x' is not a width: a number \(1\.\.32767\), or one "),
    ({"bits": 32.0}, TypeError, r"^bits must be an int or a str, not float$"),
    ({"format": "wav", "bits": "16f"}, ValueError,
     r"^invalid bits=16f: wav takes 8, 16, 24 or 32, float 32f or 64f$"),
    ({"format": "flac", "bits": "32f"}, ValueError, r"^invalid bits=32f: flac takes 16 or 24$"),
    ({"bitrate": 64}, ValueError, r"^bitrate does not apply to this output format$"),
    ({"format": "mp3", "bitrate": 9999}, ValueError,
     r"^bitrate=9999 is out of range for mp3 \(8\.\.320\)$"),
    ({"format": "mp3", "bitrate": 4}, ValueError, r"^bitrate=4 is out of range for mp3 \(8\.\.320\)$"),
    ({"bogus": 1}, TypeError, r"unexpected keyword argument 'bogus'"),
    ({"no_tags": True}, TypeError, r"unexpected keyword argument 'no_tags'"),
    ({"tags": {"foo": "x"}}, ValueError,
     r"^unknown tag 'foo'; the fields are title, artist, album, .*lyrics$"),
    ({"tags": {"title=a --no-tags x": "y"}}, ValueError, r"^unknown tag 'title=a --no-tags x'"),
    ({"tags": {"title": b"x"}}, TypeError, r"^tag 'title' must be a str or None, not bytes$"),
    ({"tags": ["title"]}, TypeError, r"^tags must be a dict, False or None, not list$"),
]


@pytest.mark.parametrize("options, kind, said", KEYWORD_CHECKS,
                         ids=[str(c[0]) for c in KEYWORD_CHECKS])
def test_keywords_are_checked_in_pythons_terms(tmp_path, tone, options, kind, said):
    with pytest.raises(kind, match=said):
        drelvox.convert(tone, tmp_path / "out.ogg", **options)
    assert not (tmp_path / "out.ogg").exists()


def test_every_keyword_of_the_command_reaches_its_encoder(tmp_path, tone):
    cases = [
        ("l0.flac", {"level": 0}), ("l8.flac", {"level": 8}),
        ("b8.wav", {"bits": 8, "channels": 1}), ("b24.flac", {"bits": 24}),
        ("f32.wav", {"bits": "32f"}), ("f64.wav", {"bits": "64f"}), ("i32.wav", {"bits": "32"}),
    ]
    for name, options in cases:
        drelvox.convert(tone, tmp_path / name, **options)
    # Float widths as 'f' names them, and info says which files are float.
    for name, codec, sample_format in [("f32.wav", "pcm_f32le", "float"),
                                       ("f64.wav", "pcm_f64le", "float"),
                                       ("i32.wav", "pcm_s32le", None)]:
        assert probe(tmp_path / name)[0] == codec, name
        assert drelvox.info(tmp_path / name).sample_format == sample_format, name
    # The highest level compresses more than the lowest: the level arrived.
    assert (tmp_path / "l8.flac").stat().st_size < (tmp_path / "l0.flac").stat().st_size
    assert probe(tmp_path / "b8.wav")[:3] == ("pcm_u8", 22050, 1)
    found = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                            "stream=bits_per_raw_sample", "-of", "csv=p=0",
                            str(tmp_path / "b24.flac")], capture_output=True, text=True)
    assert found.stdout.strip() == "24"


def test_results_say_the_sound_they_hold_and_the_time_they_took(tmp_path):
    source = write_wav(tmp_path / "in.wav", 3.0)
    cases = [({}, 3000), ({"begin_ms": 500, "end_ms": 1700}, 1200), ({"begin_ms": 2500}, 500),
             ({"end_ms": 9000}, 3000)]
    for options, length in cases:
        began = time.perf_counter()
        result = drelvox.convert(source, tmp_path / "out.ogg", **options)
        took = time.perf_counter() - began
        assert result.duration_ms == length, options
        assert isinstance(result.elapsed, float) and 0 < result.elapsed <= took, options
        assert abs(probe(tmp_path / "out.ogg")[3] * 1000 - length) < 30, options


def test_reprs_show_fields_and_a_covers_type_and_size():
    cover = bytes(17 * 1024)
    found = drelvox.Info(duration_ms=3000, rate=44100, channels=2, bits=16, container="mp3",
                         codec="mp3", tags={"title": "T"}, cover_mime="image/jpeg", cover=cover)
    assert repr(found) == ("Info(duration_ms=3000, rate=44100, channels=2, bits=16, "
                           "container='mp3', codec='mp3', tags={'title': 'T'}, "
                           "cover=<image/jpeg, 17 KB>)")
    assert found.cover is cover
    small = drelvox.Info(duration_ms=1, rate=8000, channels=1, bits=8, cover_mime="image/png",
                         cover=bytes(500))
    assert repr(small).endswith("cover=<image/png, 500 bytes>)")
    assert repr(drelvox.Result(True, "out.mp3", None, 3000, 0.04123)) == (
        "Result(ok=True, output='out.mp3', duration_ms=3000, elapsed=0.041)")
    failed = drelvox.Result(False, "b.mp3", drelvox.InputError(1, "Cannot access input file.",
                                                                "a.wav", "", errno.ENOENT))
    assert repr(failed) == ("Result(ok=False, output='b.mp3', error=InputError(code=1, "
                            "text='Cannot access input file.', path='a.wav', errno=2), "
                            "duration_ms=0, elapsed=0.000)")


def test_progress_rises_to_100_on_the_callers_thread(tmp_path):
    source = write_wav(tmp_path / "in.wav", 3.0)
    seen = []
    caller = threading.get_ident()
    drelvox.convert(source, tmp_path / "out.mp3",
                    progress=lambda percent: seen.append((percent, threading.get_ident())))
    percents = [p for p, _ in seen]
    assert percents == sorted(set(percents)) and percents[-1] == 100 and len(percents) > 10
    assert {thread for _, thread in seen} == {caller}


@pytest.mark.parametrize("name", ["part.wav", "part.ogg"])
def test_keyboard_interrupt_from_progress_stops_and_leaves_a_valid_file(tmp_path, name):
    source = write_wav(tmp_path / "long.wav", 20.0, rate=44100)

    def progress(percent):
        if percent >= 10:
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        drelvox.convert(source, tmp_path / name, progress=progress)
    seconds = probe(tmp_path / name)[3]
    assert 1.0 < seconds < 10.0, seconds
    if name.endswith(".wav"):
        with wave.open(str(tmp_path / name)) as part:
            assert 44 + part.getnframes() * 4 == (tmp_path / name).stat().st_size


CTRL_C_SCRIPT = """
import sys, drelvox
def progress(percent):
    if percent == 5:
        print("running", flush=True)
try:
    drelvox.convert(sys.argv[1], sys.argv[2], progress=progress)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def test_ctrl_c_stops_the_conversion_and_leaves_a_valid_file(tmp_path):
    source = write_wav(tmp_path / "long.wav", 60.0, rate=44100)
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_SCRIPT, str(source),
                              str(tmp_path / "part.wav")], stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "running\n"
    child.send_signal(signal.SIGINT)
    assert child.stdout.read() == "interrupted\n"
    assert child.wait(60) == 0
    with wave.open(str(tmp_path / "part.wav")) as part:
        assert 0 < part.getnframes() < 60 * 44100
        assert 44 + part.getnframes() * 4 == (tmp_path / "part.wav").stat().st_size


def test_four_threads_against_one_after_another(tmp_path, capsys):
    sources = [write_wav(tmp_path / f"in{n}.wav", 4.0, rate=44100) for n in range(4)]
    began = time.perf_counter()
    for n, source in enumerate(sources):
        drelvox.convert(source, tmp_path / f"seq{n}.mp3")
    sequential = time.perf_counter() - began
    began = time.perf_counter()
    results = drelvox.convert_many([(s, tmp_path / f"par{n}.mp3") for n, s in enumerate(sources)],
                                   jobs=4)
    parallel = time.perf_counter() - began
    assert [r.ok for r in results] == [True] * 4
    for n in range(4):
        assert (tmp_path / f"par{n}.mp3").read_bytes() == (tmp_path / f"seq{n}.mp3").read_bytes()
    with capsys.disabled():
        print(f"\n4 conversions: one after another {sequential:.2f} s, on 4 threads "
              f"{parallel:.2f} s, ratio {sequential / parallel:.2f} ({os.cpu_count()} cores)")


def test_convert_many_returns_each_failure_in_place(tmp_path, tone):
    pairs = [(tone, tmp_path / "a.mp3"), (tmp_path / "missing.wav", tmp_path / "b.mp3"),
             (tone, tmp_path / "c.ogg")]
    seen = []
    caller = threading.get_ident()
    results = drelvox.convert_many(pairs, jobs=2, progress=lambda src, percent: seen.append(
        (src, percent, threading.get_ident())))
    assert [r.ok for r in results] == [True, False, True]
    assert isinstance(results[1].error, drelvox.InputError)
    assert str(results[1].error) == ("Cannot access input file.\n"
                                     f"{tmp_path}/missing.wav: No such file or directory")
    assert {src for src, _, _ in seen} == {tone} and {t for _, _, t in seen} == {caller}
    assert probe(tmp_path / "c.ogg")[0] == "vorbis"


def test_convert_many_keeps_every_result_when_pairs_are_bad(tmp_path, tone):
    bad = [
        ((tone, tmp_path / "out.xyz"), {}, ValueError, "unknown output format 'xyz'"),
        ((None, tmp_path / "none.mp3"), {}, TypeError, "NoneType"),
        ((tone, None), {}, TypeError, "NoneType"),
        # quality is Ogg's, not MP3's: refused for that pair alone.
        ((tone, tmp_path / "q.mp3"), {"quality": 30}, ValueError,
         "quality does not apply to this output format"),
    ]
    for pair, options, kind, said in bad:
        good = tmp_path / "good.ogg"
        results = drelvox.convert_many([(tone, tmp_path / "first.ogg"), pair, (tone, good)],
                                       jobs=2, **options)
        assert [r.ok for r in results] == [True, False, True], said
        assert isinstance(results[1].error, kind) and said in str(results[1].error), \
            results[1].error
        assert results[1].output == (None if pair[1] is None else str(pair[1]))
        assert probe(good)[0] == "vorbis"
    with pytest.raises(TypeError, match="bitrat"):
        drelvox.convert_many([(tone, tmp_path / "never.mp3")], bitrat=64)
    assert not (tmp_path / "never.mp3").exists()


def test_a_playback_is_controlled_live_and_closed_by_its_block(tmp_path):
    source = write_wav(tmp_path / "in.wav", 3.0)
    with drelvox.play(source, device="null", begin_ms=500) as playback:
        assert playback.duration_ms == 3000
        deadline = time.monotonic() + 10
        while playback.position < 800 and time.monotonic() < deadline:
            time.sleep(0.02)
        assert 800 <= playback.position < 3000
        playback.volume = 1000
        assert playback.volume == 500
        playback.position = 2500
        assert playback.wait(10) and not playback.playing
    with pytest.raises(ValueError):
        playback.position


DEVICE_SCRIPT = """
import sys, drelvox
print(sorted(name for name, _ in drelvox.devices()))
try:
    with drelvox.play(sys.argv[1], device=sys.argv[2] or None) as playback:
        print("played", playback.wait(10))
except drelvox.Error as error:
    print(type(error).__name__, error.code, repr(str(error)))
"""


# An ALSA that knows one PCM and no card, as on a machine without sound:
# any name ALSA has plays, any other fails with its reason, and "null" is
# ours, in silence.
@pytest.mark.parametrize("device, said", [
    ("quiet", "played True"),
    ("null", "played True"),
    ("", "Error 23 'Unable to initialize wave-out system:\\ndefault: No such file or directory'"),
    ("speaker",
     "Error 23 'Unable to initialize wave-out system:\\nspeaker: No such file or directory'"),
])
def test_play_takes_any_alsa_device_and_fails_without_it(tmp_path, device, said):
    source = write_wav(tmp_path / "in.wav", 0.3)
    (tmp_path / "asound.conf").write_text(
        'pcm.quiet { type null hint { show on description "Nothing heard" } }\n')
    done = subprocess.run([sys.executable, "-c", DEVICE_SCRIPT, str(source), device],
                          env={**os.environ, "ALSA_CONFIG_PATH": str(tmp_path / "asound.conf")},
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{['null', 'quiet']}\n{said}\n"


def silent_wav(path, seconds, rate=44100, channels=2):
    """A 16-bit WAV of silence, made in no time: its samples are a hole in
    the file."""
    size = seconds * rate * channels * 2
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 36 + size) + b"WAVEfmt " +
                  struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels * 2,
                              channels * 2, 16) + b"data" + struct.pack("<I", size))
        out.truncate(44 + size)
    return path


DAEMON_SCRIPT = """
import sys, threading, time, drelvox
def job():
    drelvox.convert(sys.argv[1], sys.argv[2], rate=96000)
    print("taken for whole")
threading.Thread(target=job, daemon=True).start()
time.sleep(0.7)
"""


@pytest.mark.parametrize("name", ["cut.flac", "cut.wav"])
def test_a_conversion_on_a_daemon_thread_is_finished_at_exit(tmp_path, name):
    # An hour, still converting when the script ends: stopped, its file
    # finished, the thread ended, and the interpreter exits cleanly. The
    # resampling keeps the job busy: a plain WAV copy of the hour can end
    # within the script's 0.7 s on a fast disk.
    source = silent_wav(tmp_path / "hour.wav", 3600)
    out = tmp_path / name
    for run in range(5):
        done = subprocess.run([sys.executable, "-c", DAEMON_SCRIPT, str(source), str(out)],
                              capture_output=True, text=True, timeout=120)
        assert (done.returncode, done.stdout, done.stderr) == (0, "", ""), run
        if name.endswith(".flac"):
            tested = subprocess.run(["flac", "-t", "-s", str(out)], capture_output=True,
                                    text=True)
            assert tested.returncode == 0, (run, tested.stderr)
            assert 0 < probe(out)[3] < 3600, run
        else:
            size = out.stat().st_size
            with wave.open(str(out)) as cut:
                frames = cut.getnframes()
            assert 0 < frames < 3600 * 96000 and 44 + frames * 4 == size, run
            header = out.read_bytes()[:44]
            assert struct.unpack_from("<I", header, 4)[0] == size - 8, run


def test_the_direct_api_needs_no_registration(tmp_path, tone):
    script = "import sys, drelvox; print(drelvox.convert(sys.argv[1], sys.argv[2]).ok)"
    done = subprocess.run([sys.executable, "-c", script, str(tone), str(tmp_path / "out.mp3")],
                          env={**os.environ, "XDG_DATA_HOME": str(tmp_path / "empty")},
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (0, "True\n"), done.stderr


@pytest.mark.parametrize(
    "source, name, status, said",
    [
        ("in.wav", "out.wma", 0, "out.wma: 0.50 s of sound, converted in "),  # kbit/s
        ("in.wav", "out.ogg", 0, "out.ogg: 0.50 s of sound, converted in "),  # quality 0..100
        ("missing.wav", "out.mp3", 1,
         "convert.py: Cannot access input file.\n{d}/missing.wav: No such file or directory\n"),
    ],
)
def test_the_example_converts_or_says_why_not(tmp_path, source, name, status, said):
    example = pathlib.Path(__file__).parents[2] / "examples" / "convert.py"
    write_wav(tmp_path / "in.wav", 0.5)
    # Bytes: text mode would take each "\r" for a line's end.
    done = subprocess.run([sys.executable, str(example), str(tmp_path / source),
                           str(tmp_path / name)], capture_output=True, timeout=120)
    stderr = done.stderr.decode()
    assert done.returncode == status and said.format(d=tmp_path) in stderr, stderr
    assert "Traceback" not in stderr
    if status == 0:
        # One progress line, rewritten in place and ended before the summary.
        progress, summary = stderr.split("\n", 1)
        assert progress.startswith("\r") and progress.endswith("100%"), progress
        assert all(re.fullmatch(r" *\d{1,3}%", step) for step in progress[1:].split("\r"))
        assert summary.startswith(str(tmp_path / name)) and summary.count("\n") == 1
        assert probe(tmp_path / name)[0] in ("wmav2", "vorbis")
