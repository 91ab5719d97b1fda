import inspect
import io
import os
import pathlib
import signal
import subprocess
import sys
import threading
import time
import typing

import numpy as np
import pytest

import drelvox
from conftest import write_wav

INPUTS = {
    "wav": None,
    "mp3": ["lame", "--quiet", "-V", "4", "{in}", "{out}"],
    "flac": ["flac", "-s", "-f", "-o", "{out}", "{in}"],
    "ogg": ["oggenc", "-Q", "-o", "{out}", "{in}"],
    "m4a": ["ffmpeg", "-v", "error", "-y", "-i", "{in}", "-c:a", "aac", "{out}"],
    "aac": ["ffmpeg", "-v", "error", "-y", "-i", "{in}", "-c:a", "aac", "-f", "adts", "{out}"],
    "opus": ["opusenc", "--quiet", "{in}", "{out}"],
    "wma": ["ffmpeg", "-v", "error", "-y", "-i", "{in}", "-c:a", "wmav2", "{out}"],
    "aiff": ["sox", "{in}", "{out}"],
    "amr": lambda source, out: drelvox.convert(source, out),
    # A video's sound.
    "mkv": ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=32x32:r=5",
            "-i", "{in}", "-shortest", "-c:v", "mpeg4", "-c:a", "libvorbis", "{out}"],
}


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("arrays")
    source = write_wav(folder / "in.wav", 0.8, rate=44100)
    made = {"wav": source}
    for name, command in INPUTS.items():
        out = folder / f"in.{name}"
        if callable(command):
            command(source, out)
        elif command:
            subprocess.run([str(out) if a == "{out}" else str(source) if a == "{in}" else a
                            for a in command], check=True)
        made[name] = out if command else source
    return made


def wav_samples(path, dtype):
    """The samples of a WAV our converter wrote, as (frames, channels)."""
    raw = path.read_bytes()
    at = 12
    while raw[at:at + 4] != b"data":
        at += 8 + int.from_bytes(raw[at + 4:at + 8], "little")
    size = int.from_bytes(raw[at + 4:at + 8], "little")
    channels = int.from_bytes(raw[22:24], "little")
    return np.frombuffer(raw[at + 8:at + 8 + size], dtype=dtype).reshape(-1, channels)


@pytest.mark.parametrize("name", sorted(INPUTS))
@pytest.mark.parametrize("dtype", ["float32", "int16", "int32"])
def test_read_gives_what_a_wav_conversion_writes(tmp_path, inputs, name, dtype):
    out = tmp_path / "out.wav"
    bits = 16 if dtype == "int16" else 32
    drelvox.convert(inputs[name], out, bits=bits, channels=1, rate=32000)
    written = wav_samples(out, "<i2" if bits == 16 else "<i4")
    data, rate = drelvox.read(inputs[name], dtype=dtype, channels=1, rate=32000)
    assert rate == 32000
    assert data.dtype == np.dtype(dtype)
    assert data.shape == (len(written),)
    if dtype == "float32":
        # The floats the 32-bit samples were rounded from.
        data = np.floor(data.astype(np.float64) * 2.0**31 + 0.5).clip(-2**31, 2**31 - 1)
    assert np.array_equal(data, written[:, 0])


@pytest.mark.parametrize("name", sorted(INPUTS))
def test_bytes_and_file_objects_read_as_the_file(inputs, name):
    # Bytes have no name: their content says what they are.
    expected, rate = drelvox.read(inputs[name], always_2d=True)
    assert expected.shape[1] == (1 if name == "amr" else 2)
    payload = inputs[name].read_bytes()
    for source in (payload, bytearray(payload), io.BytesIO(payload)):
        data, got_rate = drelvox.read(source, always_2d=True)
        assert got_rate == rate
        assert np.array_equal(data, expected)


@pytest.mark.parametrize("blocksize, overlap", [(1000, 0), (4096, 100), (44100, 4410)])
def test_blocks_cover_the_sound_with_their_overlap(inputs, blocksize, overlap):
    whole, _ = drelvox.read(inputs["flac"])
    blocks = list(drelvox.blocks(inputs["flac"], blocksize=blocksize, overlap=overlap))
    assert all(len(b) == blocksize for b in blocks[:-1])
    step = blocksize - overlap
    for i, block in enumerate(blocks):
        assert np.array_equal(block, whole[i * step:i * step + len(block)])
    assert (len(blocks) - 1) * step + len(blocks[-1]) == len(whole)


def open_files(path):
    fds = pathlib.Path("/proc/self/fd")
    return [fd for fd in fds.iterdir() if os.path.realpath(fd) == os.path.realpath(path)]


def test_blocks_stopped_early_close_the_decoder(inputs):
    blocks = drelvox.blocks(inputs["flac"], blocksize=512)
    next(blocks)
    assert open_files(inputs["flac"])
    blocks.close()
    assert not open_files(inputs["flac"])


@pytest.mark.parametrize("call, error", [
    (lambda p: drelvox.read(p / "missing.wav"), drelvox.InputError),
    (lambda p: drelvox.read(p / "in.wav", dtype="float64"), ValueError),
    (lambda p: list(drelvox.blocks(p / "in.wav", blocksize=10, overlap=10)), ValueError),
])
def test_refusals(inputs, call, error):
    with pytest.raises(error):
        call(inputs["wav"].parent)


def stating_more_frames(flac):
    # STREAMINFO's 36-bit count of frames (bytes 18..25 of the file) all ones.
    edited = bytearray(flac)
    field = int.from_bytes(edited[18:26], "big") | (1 << 36) - 1
    edited[18:26] = field.to_bytes(8, "big")
    return bytes(edited)


EDITED = {
    "joined mp3": ("mp3", lambda mp3: mp3 * 2),
    "cut mp3": ("mp3", lambda mp3: mp3[:len(mp3) // 2]),
    "flac stating 2**36 frames": ("flac", stating_more_frames),
}


@pytest.mark.parametrize("name", sorted(INPUTS) + sorted(EDITED))
def test_read_at_the_input_rate_is_the_float_wav_conversion(tmp_path, inputs, name):
    # Lengths the input states (WAV, FLAC, a LAME tag), lengths taken from
    # its duration (Ogg, M4A and the others), two MP3 files joined end to
    # end (the first tag counts only the first), one cut short of what its
    # tag counts, and a header that states far more than the file holds.
    source = inputs.get(name)
    if name in EDITED:
        kind, edit = EDITED[name]
        source = tmp_path / f"edited.{kind}"
        source.write_bytes(edit(inputs[kind].read_bytes()))
    out = tmp_path / "out.wav"
    drelvox.convert(source, out, bits="32f")
    written = wav_samples(out, "<f4")
    data, rate = drelvox.read(source, always_2d=True)
    assert rate == int.from_bytes(out.read_bytes()[24:28], "little")
    assert data.shape == written.shape
    assert data.flags.c_contiguous and data.flags.owndata
    assert np.array_equal(data, written)


def tone(rate, seconds=0.5, channels=2):
    """Sines of 440 and 660 Hz at half scale, float64, frames x channels."""
    t = np.arange(int(rate * seconds)) / rate
    return np.stack([0.5 * np.sin(2 * np.pi * (440 + 220 * c) * t) for c in range(channels)],
                    axis=1)


def sweep(rate, seconds=1.0, channels=2):
    """Rising sines of 200 to 3000 Hz at half scale, each channel its own
    start: a sound no shift of itself matches."""
    t = np.arange(int(rate * seconds)) / rate
    return np.stack([0.5 * np.sin(2 * np.pi * (200 * t + 1400 * t * t / seconds) + c)
                     for c in range(channels)], axis=1)


def int32_of_24_bits(data):
    # The chain carries float32: 24 bits of an int32 sample come back.
    return (np.round(data * 2**23).astype(np.int32) << 8)


@pytest.mark.parametrize("name, data, rate, options, dtype", [
    ("float32.wav", tone(44100).astype(np.float32), 44100, {}, "float32"),
    ("float64.wav", tone(44100), 44100, {}, "float32"),
    ("int16.wav", np.round(tone(22050) * 32767).astype(np.int16), 22050, {}, "int16"),
    ("int32.wav", int32_of_24_bits(tone(44100)), 44100, {}, "int32"),
    ("mono.wav", np.round(tone(8000, channels=1)[:, 0] * 32767).astype(np.int16), 8000, {},
     "int16"),
    ("six.wav", tone(48000, channels=6).astype(np.float32), 48000, {}, "float32"),
    ("int16.flac", np.round(tone(44100) * 32767).astype(np.int16), 44100, {"level": 8}, "int16"),
    ("int32.flac", int32_of_24_bits(tone(48000)), 48000, {}, "int32"),
    ("noname", np.round(tone(44100) * 32767).astype(np.int16), 44100, {"format": "flac"},
     "int16"),
    ("transposed.wav", np.asfortranarray(tone(16000)).astype(">f4"), 16000, {}, "float32"),
    ("empty.wav", np.zeros((0, 2), np.int16), 44100, {}, "int16"),
])
def test_lossless_writes_read_back_exactly(tmp_path, name, data, rate, options, dtype):
    result = drelvox.write(tmp_path / name, data, rate, **options)
    assert (result.ok, result.output) == (True, str(tmp_path / name))
    assert result.duration_ms == len(data) * 1000 // rate
    back, got_rate = drelvox.read(tmp_path / name, dtype=dtype)
    assert got_rate == rate
    assert back.shape == data.shape
    assert np.array_equal(back, data.astype(dtype))


def snr(reference, decoded):
    noise = reference - decoded
    return 10 * np.log10(np.sum(reference ** 2) / np.sum(noise ** 2))


def best_lag(reference, decoded, most=800):
    """The shift of decoded against reference that matches them best."""
    middle = slice(most, len(reference) - most)
    return max(range(-most, most + 1),
               key=lambda lag: np.dot(reference[middle, 0],
                                      decoded[middle.start + lag:middle.stop + lag, 0]))


# Each lossy format's file read back at the data's rate: length and timing
# exact where the format states its encoder's delay and padding.
@pytest.mark.parametrize("name, options, rate, channels, least_snr, exact", [
    ("out.mp3", {"bitrate": 192}, 44100, 2, 25, True),
    ("out.ogg", {"quality": 60}, 44100, 2, 30, True),
    ("out.m4a", {"bitrate": 192}, 44100, 2, 40, True),
    ("out.opus", {}, 48000, 2, 30, True),
    ("out.wma", {"bitrate": 128}, 44100, 2, 40, True),
    ("out.aac", {}, 44100, 2, 15, False),
    ("out.amr", {"mode": 7}, 8000, 1, 10, False),
])
def test_lossy_writes_read_back_close(tmp_path, name, options, rate, channels, least_snr, exact):
    data = sweep(rate, channels=channels).astype(np.float32)
    drelvox.write(tmp_path / name, data, rate, **options)
    back, got_rate = drelvox.read(tmp_path / name, rate=rate, always_2d=True)
    assert got_rate == rate
    lag = best_lag(data, back)
    if exact:
        assert back.shape == data.shape
        assert lag == 0
    n = min(len(back) - max(lag, 0), len(data))
    # The edges carry the codec's start-up; the middle tells.
    middle = slice(n // 8, n - n // 8)
    assert snr(data[middle], back[middle.start + lag:middle.stop + lag]) > least_snr


@pytest.mark.parametrize("name", ["out.mp3", "out.ogg", "out.m4a", "out.flac", "out.opus",
                                  "out.wav", "out.wma"])
def test_written_tags_read_back(tmp_path, name):
    tags = {"title": "Tone", "artist": "Drelvox", "track": 3}
    drelvox.write(tmp_path / name, tone(48000), 48000, tags=tags)
    found = drelvox.info(tmp_path / name).tags
    assert {k: found.get(k) for k in tags} == {"title": "Tone", "artist": "Drelvox",
                                               "track": "3"}


def test_write_takes_converts_options(tmp_path):
    data = tone(44100)
    drelvox.write(tmp_path / "out.wav", data, 44100, bits=16, channels=1, volume=50,
                  begin_ms=100, end_ms=300)
    back, _ = drelvox.read(tmp_path / "out.wav", dtype="int16")
    assert back.shape == (44100 * 200 // 1000,)
    expected = np.floor(data[4410:13230].mean(axis=1) * 0.5 * 32768 + 0.5)
    assert np.abs(back - expected).max() <= 1


@pytest.mark.parametrize("call, error, said", [
    (lambda p: drelvox.write(p / "a.wav", np.zeros((10, 2), np.int8), 8000), TypeError,
     "data must be float32, float64, int16 or int32, not int8"),
    (lambda p: drelvox.write(p / "a.wav", [["x"]], 8000), TypeError, "not str"),
    (lambda p: drelvox.write(p / "a.wav", np.zeros((2, 44100), np.float32), 8000), ValueError,
     r"\(frames, channels\) with 1..8 channels.*shape \(2, 44100\)"),
    (lambda p: drelvox.write(p / "a.wav", np.zeros((4, 4, 2)), 8000), ValueError, "shape"),
    (lambda p: drelvox.write(p / "a.wav", np.zeros((10, 0)), 8000), ValueError, "shape"),
    (lambda p: drelvox.write(p / "a.wav", np.zeros(10), 0), ValueError, r"rate=0 is out of range"),
    (lambda p: drelvox.write(p / "a.wav", np.zeros(10), 44100.0), TypeError, "rate must be an int"),
    (lambda p: drelvox.write(p / "a.wav", np.zeros(10), 8000, format="xyz"), drelvox.FormatError,
     "Unable to determine encoder"),
    (lambda p: drelvox.write(p / "a.xyz", np.zeros(10), 8000), ValueError, "xyz"),
    (lambda p: drelvox.write(p / "a.wav", np.zeros(10), 8000, bitrate=128), ValueError,
     "does not apply"),
    (lambda p: drelvox.write(p / "a.wav", np.zeros(10), 8000, speed=2), TypeError, "speed"),
    (lambda p: drelvox.write(p / "no" / "a.wav", np.zeros(10), 8000), drelvox.OutputError,
     "Cannot access output"),
])
def test_write_refusals(tmp_path, call, error, said):
    with pytest.raises(error, match=said):
        call(tmp_path)
    assert not (tmp_path / "a.wav").exists()


def test_write_runs_without_the_interpreters_lock_and_reports_progress(tmp_path):
    ticks = 0
    seen = []
    stop = threading.Event()

    def count():
        nonlocal ticks
        while not stop.is_set():
            ticks += 1
            time.sleep(0.0001)

    # Python hands the lock to another thread only when it is let go: the
    # counter runs only while the encoder does without it.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(100)
    counter = threading.Thread(target=count)
    counter.start()
    try:
        drelvox.write(tmp_path / "out.mp3", tone(44100, seconds=5.0), 44100,
                      progress=lambda percent: seen.append((percent, ticks)))
    finally:
        stop.set()
        counter.join()
        sys.setswitchinterval(interval)
    percents = [p for p, _ in seen]
    assert percents == sorted(set(percents)) and percents[-1] == 100
    assert seen[-1][1] - seen[0][1] > 10


def test_an_exception_from_progress_stops_and_leaves_a_valid_file(tmp_path):
    def fail(percent):
        if percent >= 20:
            raise RuntimeError("enough")

    data = np.round(tone(44100, seconds=20.0) * 32767).astype(np.int16)
    with pytest.raises(RuntimeError, match="enough"):
        drelvox.write(tmp_path / "out.wav", data, 44100, progress=fail)
    back, _ = drelvox.read(tmp_path / "out.wav", dtype="int16")
    assert 0 < len(back) < len(data)
    assert np.array_equal(back, data[:len(back)])


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def silent_wav(path, seconds, rate=44100, channels=2):
    """A 16-bit WAV of silence whose data is a hole in the file: an hour
    costs no disk."""
    size = seconds * rate * channels * 2
    header = (b"RIFF" + (36 + size).to_bytes(4, "little") + b"WAVEfmt " +
              (16).to_bytes(4, "little") + (1).to_bytes(2, "little") +
              channels.to_bytes(2, "little") + rate.to_bytes(4, "little") +
              (rate * channels * 2).to_bytes(4, "little") + (channels * 2).to_bytes(2, "little") +
              (16).to_bytes(2, "little") + b"data" + size.to_bytes(4, "little"))
    with open(path, "wb") as out:
        out.write(header)
        out.truncate(len(header) + size)
    return path


def test_blocks_read_an_hour_in_constant_memory(tmp_path):
    path = silent_wav(tmp_path / "hour.wav", 3600)
    whole = 3600 * 44100 * 2 * 4  # the hour as float32
    frames = 0
    samples = []
    for n, block in enumerate(drelvox.blocks(path, blocksize=1 << 16)):
        frames += len(block)
        if n % 64 == 0:
            samples.append(resident_bytes())
    assert frames == 3600 * 44100
    # What the process holds settles once the allocator has its working
    # set (a sanitizer's quarantine too) and grows no further.
    settled = samples[len(samples) // 3]
    assert max(samples) - settled < whole // 20, [s >> 20 for s in samples]
    assert max(samples) - samples[0] < whole // 3, [s >> 20 for s in samples]


def test_write_takes_converts_keywords_the_rate_being_the_datas():
    taken = inspect.signature(drelvox.write).parameters
    converts = inspect.signature(drelvox.convert).parameters
    assert set(converts) - set(taken) == {"src", "dst", "cover"}
    assert set(taken) - set(converts) == {"path", "data"}
    assert taken["rate"].kind == inspect.Parameter.POSITIONAL_OR_KEYWORD
    hints = typing.get_type_hints(drelvox.write)
    assert hints["format"] == typing.get_type_hints(drelvox.convert)["format"]


WRITE_CTRL_C_SCRIPT = """
import sys, numpy, drelvox
data = numpy.zeros((600 * 44100, 2), numpy.int16)
print("running", flush=True)
try:
    drelvox.write(sys.argv[1], data, 44100)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def test_ctrl_c_stops_a_write_and_leaves_a_valid_file(tmp_path):
    # No progress callback: the encoder's own loop hears the signal.
    out = tmp_path / "part.mp3"
    child = subprocess.Popen([sys.executable, "-c", WRITE_CTRL_C_SCRIPT, str(out)],
                             stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "running\n"
    time.sleep(0.3)
    child.send_signal(signal.SIGINT)
    assert child.stdout.read() == "interrupted\n"
    assert child.wait(60) == 0
    assert 0 < drelvox.info(out).duration_ms < 600000
