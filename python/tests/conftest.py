import math
import os
import pathlib
import struct
import subprocess
import wave

import pytest

BUILD = pathlib.Path(os.environ.get("DRELVOX_BUILD", pathlib.Path(__file__).parents[2] / "build"))


@pytest.fixture(scope="session")
def command():
    """The build's drelvox command; the tests that need it are skipped where
    only the package is installed (a wheel in a venv)."""
    path = BUILD / "drelvox"
    if not path.exists():
        pytest.skip(f"no drelvox command at {path} (set DRELVOX_BUILD to a build folder)")
    return path


@pytest.fixture(scope="session")
def registry(tmp_path_factory, command):
    """The control registered in a registry of the session's own."""
    data = tmp_path_factory.mktemp("data")
    old = os.environ.get("XDG_DATA_HOME")
    os.environ["XDG_DATA_HOME"] = str(data)
    subprocess.run([str(command), "register"], check=True, stdout=subprocess.DEVNULL)
    yield data / "drelvox" / "registry"
    if old is None:
        del os.environ["XDG_DATA_HOME"]
    else:
        os.environ["XDG_DATA_HOME"] = old


def write_wav(path, seconds, rate=22050, channels=2):
    """A 440 Hz tone, 16-bit."""
    frames = int(seconds * rate)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        samples = bytearray()
        for n in range(frames):
            value = int(12000 * math.sin(2 * math.pi * 440 * n / rate))
            samples += struct.pack("<h", value) * channels
        out.writeframes(bytes(samples))
    return path
