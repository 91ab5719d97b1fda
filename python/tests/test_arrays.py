import io
import os
import pathlib
import subprocess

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
}


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("arrays")
    source = write_wav(folder / "in.wav", 0.8, rate=44100)
    made = {"wav": source}
    for name, command in INPUTS.items():
        if command:
            out = folder / f"in.{name}"
            subprocess.run([str(out) if a == "{out}" else str(source) if a == "{in}" else a
                            for a in command], check=True)
            made[name] = out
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


def test_bytes_and_file_objects_read_as_the_file(inputs):
    expected, rate = drelvox.read(inputs["mp3"], always_2d=True)
    assert expected.shape[1] == 2
    payload = inputs["mp3"].read_bytes()
    for source in (payload, io.BytesIO(payload)):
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
    # its duration (Ogg, M4A), two MP3 files joined end to end (the first
    # tag counts only the first), one cut short of what its tag counts, and
    # a header that states far more than the file holds.
    source = inputs.get(name)
    if name in EDITED:
        kind, edit = EDITED[name]
        source = tmp_path / f"edited.{kind}"
        source.write_bytes(edit(inputs[kind].read_bytes()))
    out = tmp_path / "out.wav"
    drelvox.convert(source, out, bits="32f")
    written = wav_samples(out, "<f4")
    data, rate = drelvox.read(source, always_2d=True)
    assert rate == 44100
    assert data.shape == written.shape
    assert data.flags.c_contiguous and data.flags.owndata
    assert np.array_equal(data, written)
