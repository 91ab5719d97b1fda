#!/usr/bin/python3
"""Converts an audio file with the Drelvox control, showing progress.

    examples/convert.py IN OUT

The output format follows OUT's extension (wav, mp3, ogg, aac, m4a, amr,
mmf, wma); rate and channels follow the input. Needs the `drelvox` Python
package: `pip install ./python`, or
PYTHONPATH=build-release/python after ./scripts/drelvox has built it.
"""

import pathlib
import sys

import drelvox

# Settings per output format, in the control's units: bit rates in kbit/s,
# quality from 0 to 100. Formats not listed take the command's defaults.
SETTINGS = {
    ".mp3": {"bitrate": 128},
    ".wma": {"bitrate": 48},
    ".ogg": {"quality": 50},
    ".aac": {"quality": 100},
    ".m4a": {"quality": 100},
    ".amr": {"mode": 7},
}


class ProgressLine:
    """One line on stderr, rewritten in place ("\r") with each percentage
    and ended with a newline before anything else is said."""

    def __init__(self):
        self.open = False

    def __call__(self, percent):
        print(f"\r{percent:3d}%", end="", file=sys.stderr, flush=True)
        self.open = True

    def end(self):
        if self.open:
            print(file=sys.stderr, flush=True)
            self.open = False


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    source, target = sys.argv[1], sys.argv[2]
    settings = SETTINGS.get(pathlib.Path(target).suffix.lower(), {})
    line = ProgressLine()
    try:
        result = drelvox.convert(source, target, progress=line, **settings)
    except drelvox.Error as error:
        line.end()
        # The control's own words and what failed, e.g. "Cannot access
        # input file." then "in.wav: No such file or directory".
        sys.exit(f"convert.py: {error}")
    except KeyboardInterrupt:
        line.end()
        sys.exit(f"convert.py: stopped; {target} holds what was converted")
    line.end()
    print(f"{result.output}: {result.duration_ms / 1000:.2f} s of sound, "
          f"converted in {result.elapsed:.2f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
