#!/usr/bin/env bash
# The Python scripting host against the command and the reference encoder:
# the same 10-minute WAV -> MP3 128 kbit/s job driven late-bound through
# IDispatch and connection-point events (examples/convert.py), through the
# command, and by lame. Then the cost of one late-bound property read.
set -euo pipefail
# Usage: python.sh BUILD_DIR INPUT_DIR (bench/run supplies both).
build="$1"
wav="$2/stereo-44k-10min.wav"
root=$(cd "$(dirname "$0")/.." && pwd)
work="$(mktemp -d "${TMPDIR:-/tmp}/drelvox-python.XXXXXX")"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/lib.bash"

if [ ! -f "$build/python/drelvox/__init__.py" ]; then
  echo "python: the Python host was not built (pybind11 missing)" >&2
  exit 1
fi
export XDG_DATA_HOME="$work/data" PYTHONPATH="$build/python"
"$build/drelvox" register >/dev/null

host=$(best_cpu_of_3 /usr/bin/python3 "$root/examples/convert.py" "$wav" "$work/host.mp3")
cli=$(best_cpu_of_3 "$build/drelvox" convert "$wav" "$work/cli.mp3" --bitrate 128 --quiet)
lame=$(best_cpu_of_3 lame --quiet -b 128 -q 5 "$wav" "$work/lame.mp3")
echo "encode 10 min WAV -> MP3 128 kbit/s through the Python host: ${host}s"
echo "  vs drelvox convert:         ${cli}s  ratio $(ratio "$host" "$cli")"
echo "  vs lame -b 128 -q 5:        ${lame}s  ratio $(ratio "$host" "$lame")"

/usr/bin/python3 - <<'PY'
import time
import drelvox

control = drelvox.Dispatch("Drelvox.Varnelle")
calls = 100000
start = time.process_time()
for _ in range(calls):
    control.VolumePercent
elapsed = time.process_time() - start
print(f"late-bound property read (GetIDsOfNames cached, Invoke): {elapsed / calls * 1e6:.2f} us per call")
PY
