"""drelvox.convert, info, play and convert_many: the control driven
directly, in this process."""

import json
import os
import pathlib
import signal
import struct
import subprocess
import sys
import threading
import time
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
    ]
    for options, expected in cases:
        out = tmp_path / "out.m4a"
        drelvox.convert(source, out, **options)
        assert drelvox.info(out).tags == expected, options
    assert drelvox.info(source, strict=True).tags == {}
    with pytest.raises(ValueError, match="bpm=120"):
        drelvox.convert(source, tmp_path / "x.mp3", tags={"bpm": "120"})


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


FAILURES = [
    ("missing input", drelvox.InputError, 1, "Cannot access input file.",
     lambda d, tone: drelvox.convert(d / "missing.wav", d / "out.mp3"),
     "{d}/missing.wav: No such file or directory"),
    ("unknown input", drelvox.InputError, 5, "Unable to determine decoder for input file.",
     lambda d, tone: drelvox.info(d / "in.xyz")),
    ("six channels", drelvox.InputError, 24,
     "Invalid number of channels for input file.\nThe control supports mono and stereo files only.",
     lambda d, tone: drelvox.convert(six_channels(d / "six.wav"), d / "out.wav", strict=True)),
    # Refused before an open would wait for the FIFO's writer.
    ("FIFO input", drelvox.InputError, 1,
     "Cannot access input file.",
     lambda d, tone: drelvox.convert(fifo(d / "f.wav"), d / "out.mp3"),
     "{d}/f.wav: not a regular file"),
    ("missing folder", drelvox.OutputError, 2, "Cannot access output file.",
     lambda d, tone: drelvox.convert(tone, d / "no" / "out.wav"),
     "{d}/no/out.wav: No such file or directory"),
    ("unknown format", drelvox.FormatError, 6, "Unable to determine encoder for output file.",
     lambda d, tone: drelvox.convert(tone, d / "out.wav", format="xyz")),
    ("WMA bit rate", drelvox.FormatError, 14, "Conversion is not possible.",
     lambda d, tone: drelvox.convert(tone, d / "out.wma", bitrate=7)),
    ("MMF rate", drelvox.FormatError, 8, "Conversion of source format is not possible.",
     lambda d, tone: drelvox.convert(tone, d / "out.mmf")),
    ("WAV bits", drelvox.FormatError, 10, "Invalid or unrecognized encoding parameters.",
     lambda d, tone: drelvox.convert(tone, d / "out.wav", bits=12)),
    ("a start while playing", drelvox.BusyError, 4,
     "Cannot change paramters while another conversion is in progress.", busy_playback),
    ("full disk", drelvox.WriteError, 9, "Write error.",
     lambda d, tone: drelvox.convert(tone, "/dev/full", format="wav")),
]


# The rows without what failed: the control's text says it all.
@pytest.mark.parametrize("case, kind, code, text, fail, detail",
                         [f if len(f) == 6 else (*f, "") for f in FAILURES],
                         ids=[f[0] for f in FAILURES])
def test_each_failure_raises_its_class_with_the_controls_text_and_what_failed(
        tmp_path, tone, case, kind, code, text, fail, detail):
    with pytest.raises(kind) as raised:
        fail(tmp_path, tone)
    said = detail.format(d=tmp_path)
    assert type(raised.value) is kind and isinstance(raised.value, drelvox.Error)
    assert (raised.value.code, raised.value.text, raised.value.detail) == (code, text, said)
    assert str(raised.value) == (text + "\n" + said if said else text)


def test_the_convert_docstring_names_every_format_written():
    for name in ("wav", "mp3", "ogg", "aac", "mp4", "amr", "mmf", "wma", "flac", "opus"):
        assert f'"{name}"' in drelvox.convert.__doc__, name


def test_options_the_command_refuses_are_value_errors(tmp_path, tone):
    with pytest.raises(ValueError, match="^bitrate does not apply to this output format$"):
        drelvox.convert(tone, tmp_path / "out.ogg", bitrate=64)
    with pytest.raises(ValueError, match="^invalid quality=101$"):
        drelvox.convert(tone, tmp_path / "out.ogg", quality=101)
    assert not (tmp_path / "out.ogg").exists()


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


@pytest.mark.parametrize("device", ["no_such_pcm", "null"])
def test_play_fails_without_its_device_and_plays_only_null_in_silence(tmp_path, device):
    source = write_wav(tmp_path / "in.wav", 0.3)
    if device == "null":
        with drelvox.play(source, device=device) as playback:
            assert playback.wait(10)
        return
    with pytest.raises(drelvox.Error) as raised:
        drelvox.play(source, device=device)
    assert (raised.value.code, str(raised.value)) == (
        23, f"Unable to initialize wave-out system:\n{device}: No such file or directory")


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
    drelvox.convert(sys.argv[1], sys.argv[2])
    print("taken for whole")
threading.Thread(target=job, daemon=True).start()
time.sleep(0.7)
"""


@pytest.mark.parametrize("name", ["cut.flac", "cut.wav"])
def test_a_conversion_on_a_daemon_thread_is_finished_at_exit(tmp_path, name):
    # An hour, still converting when the script ends: stopped, its file
    # finished, the thread ended, and the interpreter exits cleanly.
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
            assert 0 < frames < 3600 * 44100 and 44 + frames * 4 == size, run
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
        ("in.wav", "out.wma", 0, "100%"),  # a bit rate in kbit/s
        ("in.wav", "out.ogg", 0, "100%"),  # quality on 0..100
        ("missing.wav", "out.mp3", 1, "convert.py: Cannot access input file.\n"),
    ],
)
def test_the_example_converts_or_says_why_not(tmp_path, source, name, status, said):
    example = pathlib.Path(__file__).parents[2] / "examples" / "convert.py"
    write_wav(tmp_path / "in.wav", 0.5)
    done = subprocess.run([sys.executable, str(example), str(tmp_path / source),
                           str(tmp_path / name)], capture_output=True, text=True, timeout=120)
    assert done.returncode == status and said in done.stderr, done.stderr
    assert "Traceback" not in done.stderr
    if status == 0:
        assert probe(tmp_path / name)[0] in ("wmav2", "vorbis")
