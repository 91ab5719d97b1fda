#!/usr/bin/python3
"""Converts an audio file with the Drelvox control, as a script host would.

    examples/convert.py IN OUT

The output format follows OUT's extension (wav, mp3, ogg, aac, m4a, amr,
mmf, wma); rate and channels follow the input. Needs the control registered
(`drelvox register`) and the `drelvox` Python package on PYTHONPATH
(<build>/python).
"""

import pathlib
import sys
import wave

import drelvox


class Progress:
    def __init__(self):
        self.done = False

    def OnConvertProgress(self, percent):
        print(f"\r{percent:3d}%", end="", file=sys.stderr, flush=True)

    def OnConvertEnd(self):
        print(file=sys.stderr)
        self.done = True


def start(control, extension, rate, channels):
    """Calls the conversion method of the output's format."""
    methods = {
        ".wav": lambda: control.ConvertToWav(rate, channels, 16),
        ".mp3": lambda: control.ConvertToMp3(max(rate, 8000), channels, 128, False),
        ".ogg": lambda: control.ConvertToOgg(rate, channels, 5),
        ".aac": lambda: control.ConvertToAac(rate, channels, 100),
        ".m4a": lambda: control.ConvertToMp4(rate, channels, 100),
        ".mp4": lambda: control.ConvertToMp4(rate, channels, 100),
        ".amr": lambda: control.ConvertToAmr(7, False),
        ".mmf": lambda: control.ConvertToMmf(rate, channels, False),
        ".wma": lambda: control.ConvertToWma(rate, channels, 128000, False),
    }
    if extension not in methods:
        sys.exit(f"convert.py: no output format for '{extension}'")
    return methods[extension]()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    source, target = sys.argv[1], sys.argv[2]
    control = drelvox.DispatchWithEvents("Drelvox.Varnelle", Progress)
    control.InputFile = source
    control.OutputFile = target
    # A WAV input keeps its own rate and channel count; others get CD's.
    rate, channels = 44100, 2
    if source.lower().endswith(".wav"):
        with wave.open(source) as w:
            rate, channels = w.getframerate(), w.getnchannels()
    if not start(control, pathlib.Path(target).suffix.lower(), rate, channels):
        sys.exit(f"convert.py: {control.LastErrorDesc}")
    drelvox.PumpUntil(lambda: control.done, 3600)
    control.close()


if __name__ == "__main__":
    main()
