#!/usr/bin/env bash
# What one short command costs before any work: `drelvox info`, `--help` and
# a one-second WAV -> MP3 against soxi, sox and lame on the same file, side
# by side (medians, ours / theirs), then the peak resident set of a
# one-second job per output format (/usr/bin/time -v's figure), and the
# Python host's import against numpy's.
# Usage: startup.sh BUILD_DIR INPUT_DIR (bench/run supplies both; only the
# build is used: the inputs here are one second long).
set -euo pipefail
build="$1"
drelvox="$build/drelvox"
runs=${STARTUP_RUNS:-21}
work="$(mktemp -d "${TMPDIR:-/tmp}/drelvox-startup.XXXXXX")"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/lib.bash"

wav="$work/x.wav"
sox -n -r 44100 -c 2 -b 16 "$wav" synth 1 sine 440 vol 0.5

side_by_side "$runs" "info on a 1 s WAV" "$drelvox info $wav" "soxi $wav"
side_by_side "$runs" "help" "$drelvox --help" "sox --help"
side_by_side "$runs" "1 s WAV -> MP3" "$drelvox convert $wav $work/ours.mp3 --quiet" \
  "lame --quiet $wav $work/lame.mp3"

echo "peak RSS of a 1 s job, MB (/usr/bin/time -v):"
for format in wav mp3 ogg aac amr m4a wma; do
  # Each output read back as well, so the decoder's figure shows too.
  encode=$(/usr/bin/time -v "$drelvox" convert "$wav" "$work/job.$format" --quiet 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident/ { printf "%.1f", $2 / 1024 }')
  decode=$(/usr/bin/time -v "$drelvox" convert "$work/job.$format" "$work/back.wav" --quiet 2>&1 \
    >/dev/null | awk -F': ' '/Maximum resident/ { printf "%.1f", $2 / 1024 }')
  printf '  WAV -> %-4s %5s    %-4s -> WAV %5s\n' "$format" "$encode" "$format" "$decode"
done

# Debian's interpreter, the one the host is built for.
if [ -f "$build/python/drelvox/__init__.py" ] && /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  PYTHONPATH="$build/python" side_by_side "$runs" "python import" \
    "/usr/bin/python3 -c 'import drelvox'" "/usr/bin/python3 -c 'import numpy'"
fi
