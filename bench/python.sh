#!/usr/bin/env bash
# The Python package against the command: the same 10-minute WAV -> MP3
# 128 kbit/s job through drelvox.convert() and through `drelvox convert`, in
# CPU time (target: within 1.03x); then convert_many's throughput with two
# jobs against one on four such files (target: 1.8x or more on two free
# cores). The machine's load is printed beside the figures, since a shared
# machine's neighbours take cores the two jobs need.
set -euo pipefail
# Usage: python.sh BUILD_DIR INPUT_DIR (bench/run supplies both).
build="$1"
wav="$2/stereo-44k-10min.wav"
work="$(mktemp -d "${TMPDIR:-/tmp}/drelvox-python.XXXXXX")"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/lib.bash"

if [ ! -f "$build/python/drelvox/__init__.py" ]; then
  echo "python: the Python package was not built (pybind11 missing)" >&2
  exit 1
fi
export PYTHONPATH="$build/python"

api=$(best_cpu_of_3 /usr/bin/python3 -c \
  "import drelvox, sys; drelvox.convert(sys.argv[1], sys.argv[2], bitrate=128)" "$wav" "$work/api.mp3")
cli=$(best_cpu_of_3 "$build/drelvox" convert "$wav" "$work/cli.mp3" --bitrate 128 --quiet)
echo "encode 10 min WAV -> MP3 128 kbit/s, CPU time"
echo "  drelvox.convert():          ${api}s"
echo "  drelvox convert:            ${cli}s  ratio $(ratio "$api" "$cli")  (target <= 1.03)"

echo "load average before convert_many: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
/usr/bin/python3 - "$wav" "$work" <<'PY'
import os, sys, time
import drelvox

wav, work = sys.argv[1], sys.argv[2]
files = 4
inputs = []
for i in range(files):
    path = os.path.join(work, f"in{i}.wav")
    os.symlink(wav, path)
    inputs.append(path)


def throughput(jobs):
    pairs = [(src, os.path.join(work, f"out{jobs}-{i}.mp3")) for i, src in enumerate(inputs)]
    start = time.perf_counter()
    results = drelvox.convert_many(pairs, jobs=jobs, bitrate=128)
    elapsed = time.perf_counter() - start
    assert all(r.ok for r in results), results
    return files / elapsed


one = max(throughput(1) for _ in range(2))
two = max(throughput(2) for _ in range(2))
print(f"convert_many, {files} x 10 min WAV -> MP3: 1 job {one * 60:.2f} files/min, "
      f"2 jobs {two * 60:.2f} files/min, ratio {two / one:.2f} (target >= 1.8)")
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
