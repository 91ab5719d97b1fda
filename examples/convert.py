#!/usr/bin/python3
"""Converts an audio file with the Drelvox control, showing progress.

    examples/convert.py IN OUT

The output format follows OUT's extension (wav, mp3, ogg, aac, m4a, amr,
mmf, wma); rate and channels follow the input. Needs the `drelvox` Python
package: `pip install --no-build-isolation ./python`, or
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


def show(percent):
    print(f"\r{percent:3d}%", end="", file=sys.stderr, flush=True)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    source, target = sys.argv[1], sys.argv[2]
    settings = SETTINGS.get(pathlib.Path(target).suffix.lower(), {})
    try:
        result = drelvox.convert(source, target, progress=show, **settings)
    except drelvox.Error as error:
        # The control's own words, e.g. "Cannot access input file."
        sys.exit(f"convert.py: {error}")
    except KeyboardInterrupt:
        sys.exit(f"\nconvert.py: stopped; {target} holds what was converted")
    print(f"\n{result.output}: {result.duration_ms} ms", file=sys.stderr)


if __name__ == "__main__":
    main()
