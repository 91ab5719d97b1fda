import json
import math
import os
import pathlib
import struct
import subprocess
import sys
import wave

import pytest

import drelvox
from conftest import BUILD, write_wav

# A control registered by the build's command: these need a build folder.
pytestmark = pytest.mark.usefixtures("registry")

DISP_E_MEMBERNOTFOUND = -0x7FFDFFFD
DISP_E_TYPEMISMATCH = -0x7FFDFFFB


class Recorder:
    """Records every event in order, as (name, arguments...)."""

    def __init__(self):
        self.events = []
        self.on_progress = None

    def names(self):
        return [e[0] for e in self.events]

    def values(self, name):
        return [e[1] for e in self.events if e[0] == name]

    def OnConvertBegin(self):
        self.events.append(("OnConvertBegin",))

    def OnConvertProgress(self, percent):
        self.events.append(("OnConvertProgress", percent))
        if self.on_progress:
            self.on_progress(percent)

    def OnConvertEnd(self):
        self.events.append(("OnConvertEnd",))

    def OnPlayBegin(self):
        self.events.append(("OnPlayBegin",))

    def OnPlayPosition(self, ms):
        self.events.append(("OnPlayPosition", ms))

    def OnPlayEnd(self):
        self.events.append(("OnPlayEnd",))


def test_a_conversion_reports_rising_progress_and_its_end(tmp_path):
    source = write_wav(tmp_path / "in.wav", 1.0)
    control = drelvox.DispatchWithEvents("Drelvox.Varnelle", Recorder)
    control.InputFile = source
    control.OutputFile = str(tmp_path / "out.mp3")
    assert control.InputFile == str(source)
    assert control.ConvertToMp3(22050, 2, 128, False) is True
    assert control.names() == ["OnConvertBegin"], "the begin event comes inside the call"
    assert drelvox.PumpUntil(lambda: "OnConvertEnd" in control.names(), 30)

    progress = control.values("OnConvertProgress")
    assert progress == sorted(set(progress)) and progress[-1] == 100
    assert control.names()[-1] == "OnConvertEnd"
    assert control.LastErrorDesc == "Operation completed successfully."
    assert (tmp_path / "out.mp3").stat().st_size > 10000
    control.close()


def test_a_cancelled_conversion_ends_without_its_end_event_and_leaves_a_valid_file(tmp_path):
    source = write_wav(tmp_path / "long.wav", 20.0, rate=44100)
    control = drelvox.DispatchWithEvents("Drelvox.Varnelle", Recorder)
    control.on_progress = lambda percent: control.CancelConversion()
    control.InputFile = str(source)
    control.OutputFile = str(tmp_path / "part.wav")
    assert control.ConvertToWav(44100, 2, 16)
    assert drelvox.PumpUntil(lambda: control.values("OnConvertProgress"), 30)
    control.on_progress = None

    # Idle again once a new job starts: a busy control takes a start without
    # raising its begin. Until then, and then, no end event of the first.
    control.InputFile = str(write_wav(tmp_path / "short.wav", 0.2))
    control.OutputFile = str(tmp_path / "short-out.wav")

    def restarted():
        # PumpUntil asks once more at the end: a job started stays started.
        if control.names().count("OnConvertBegin") < 2:
            control.ConvertToWav(22050, 1, 16)
        return control.names().count("OnConvertBegin") == 2

    assert drelvox.PumpUntil(restarted, 30)
    first = control.names()[: control.names().index("OnConvertBegin", 1)]
    assert "OnConvertEnd" not in first
    with wave.open(str(tmp_path / "part.wav")) as part:
        assert 0 < part.getnframes() < 20 * 44100
    assert drelvox.PumpUntil(lambda: "OnConvertEnd" in control.names(), 30)
    control.close()


def test_refused_inputs_and_calls_say_why(tmp_path):
    control = drelvox.DispatchWithEvents("Drelvox.Varnelle", Recorder)
    control.OutputFile = str(tmp_path / "out.mp3")
    for name, text in [
        (tmp_path / "missing.wav", "Cannot access input file."),
        (tmp_path / "song.xyz", "Unable to determine decoder for input file."),
    ]:
        control.InputFile = str(name)
        assert control.ConvertToMp3(44100, 2, 128, False) is False
        assert control.LastErrorDesc == text
    assert control.events == []
    assert not (tmp_path / "out.mp3").exists()

    with pytest.raises(AttributeError):
        control.NoSuchMember
    with pytest.raises(drelvox.com_error) as refused:
        control.ConvertToWav(8000, "loud", 16)
    assert (refused.value.hresult, refused.value.argument) == (DISP_E_TYPEMISMATCH, 1)
    with pytest.raises(drelvox.com_error) as readonly:
        control.LastErrorDesc = "no"
    assert readonly.value.hresult == DISP_E_MEMBERNOTFOUND
    control.VolumePercent = "1000"
    assert control.VolumePercent == 500
    control.close()
    with pytest.raises(drelvox.com_error, match="Invalid class string"):
        drelvox.Dispatch("Drelvox.NoSuchClass")


def test_a_playback_on_the_null_device_reports_rising_positions(tmp_path):
    drelvox.SetAudioDevice("null")
    control = drelvox.DispatchWithEvents("Drelvox.Varnelle", Recorder)
    # Long enough to outlast the player's queue of buffers, which is when
    # positions are reported.
    control.InputFile = str(write_wav(tmp_path / "tone.wav", 3.0, rate=44100, channels=1))
    assert control.Duration == 3000
    assert control.PlayStart() is True
    assert drelvox.PumpUntil(lambda: "OnPlayEnd" in control.names(), 20)
    positions = control.values("OnPlayPosition")
    assert control.names()[0] == "OnPlayBegin" and control.names()[-1] == "OnPlayEnd"
    assert len(positions) >= 5 and positions == sorted(positions)
    assert all(b - a >= 50 for a, b in zip(positions, positions[1:]))
    assert positions[-1] <= 3000
    control.close()


def test_names_that_are_not_utf8_reach_their_own_files(tmp_path):
    # Python spells such a name with surrogate escapes, as the control does.
    name = os.fsdecode(os.fsencode(str(tmp_path)) + b"/caf\xe9.wav")
    write_wav(name, 0.5)
    control = drelvox.Dispatch("Drelvox.Varnelle")
    control.InputFile = name
    assert control.InputFile == name
    assert control.Duration == 500
    control.InputFile = os.fsencode(name)
    assert control.InputFile == name


# A script that starts conversions and ends (holding its objects, or having
# dropped them) must not leave broken files: the host stops each job and
# waits until its encoder has finished the file.
ENDING_SCRIPT = """
import sys, drelvox
source, folder, drop = sys.argv[1], sys.argv[2], sys.argv[3] == "drop"
controls = []
for name, start in [
    ("out.m4a", lambda c: c.ConvertToMp4(22050, 2, 100)),
    ("out.wma", lambda c: c.ConvertToWma(22050, 2, 32, False)),
    ("out.mmf", lambda c: c.ConvertToMmf(8000, 1, True)),
    ("out.aac", lambda c: c.ConvertToAac(22050, 2, 100)),
    ("out.amr", lambda c: c.ConvertToAmr(7, False)),
]:
    control = drelvox.Dispatch("Drelvox.Varnelle")
    control.InputFile = source
    control.OutputFile = folder + "/" + name
    assert start(control), name
    controls.append(control)
drelvox.PumpUntil(lambda: False, 1.0)
if drop:
    del control
    controls.clear()
"""


@pytest.mark.parametrize("ending", ["exit", "drop"])
def test_jobs_left_running_by_a_script_end_with_finished_files(tmp_path, ending):
    # Long enough that no job is done before the script ends.
    period = b"".join(
        struct.pack("<hh", v, v)
        for v in (int(12000 * math.sin(2 * math.pi * n / 50)) for n in range(50))
    )
    source = tmp_path / "long.wav"
    with wave.open(str(source), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(22050)
        out.writeframes(period * (22050 * 120 // 50))
    subprocess.run(
        [sys.executable, "-c", ENDING_SCRIPT, str(source), str(tmp_path), ending],
        check=True,
        timeout=120,
    )
    for name in ["out.m4a", "out.wma", "out.mmf", "out.aac", "out.amr"]:
        probe = subprocess.run(
            ["ffprobe", "-v", "error", "-count_packets", "-show_entries",
             "stream=nb_read_packets:format=duration", "-of", "json", str(tmp_path / name)],
            capture_output=True, text=True,
        )
        assert probe.returncode == 0 and probe.stderr == "", (name, probe.stderr)
        found = json.loads(probe.stdout)
        assert int(found["streams"][0]["nb_read_packets"]) > 0, name
        # An unfinished ASF header states no duration.
        assert float(found["format"]["duration"]) > 0.5, name


@pytest.mark.parametrize(
    "text, said",
    [
        # empty: as with no file, the ProgID is unknown
        ("", "Invalid class string. 'Drelvox.Varnelle' is not registered: run `drelvox register` "
             "(drelvox.convert and the rest of the direct API need no registration)."),
        ("drelvox registry 1\n[A]\nnot a value\n",
         "{} is damaged at line 3; moving it away (the registry then starts empty) fixes this"),
    ],
)
def test_a_registry_file_that_cannot_serve_is_told_apart(tmp_path, text, said):
    registry = tmp_path / "drelvox" / "registry"
    registry.parent.mkdir()
    registry.write_text(text)
    script = (
        "import drelvox\n"
        "try:\n"
        "    drelvox.Dispatch('Drelvox.Varnelle')\n"
        "except drelvox.com_error as error:\n"
        "    print(error.text)\n"
    )
    done = subprocess.run(
        [sys.executable, "-c", script],
        env={**os.environ, "XDG_DATA_HOME": str(tmp_path)},
        capture_output=True, text=True, check=True,
    )
    assert done.stdout == said.format(registry) + "\n"
