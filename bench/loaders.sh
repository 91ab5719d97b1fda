#!/usr/bin/env bash
# drelvox.read() against the loaders Python users have: soundfile (libsndfile)
# on WAV, FLAC, Ogg and MP3, and audioread (an ffmpeg child) on MP3 and M4A,
# each pair run in turn in one run, on 60 s of 44.1 kHz stereo. In-process:
# medians of wall and CPU time over repeated reads (audioread's CPU counts
# its ffmpeg child). Whole-process: `python3 -c` reading one file, start-up
# included. Then four files read on two threads against one.
# Targets: at or under soundfile's time; a fifth of audioread's or less;
# two threads 1.8x one or better (on two free cores).
set -euo pipefail
# Usage: loaders.sh BUILD_DIR INPUT_DIR (bench/run supplies both).
build="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/drelvox-loaders.XXXXXX")"
trap 'rm -rf "$work"' EXIT
runs="${LOADERS_RUNS:-15}"

source "$(dirname "$0")/lib.bash"

if [ ! -f "$build/python/drelvox/__init__.py" ]; then
  echo "loaders: the Python package was not built (pybind11 missing)" >&2
  exit 1
fi
export PYTHONPATH="$build/python"
# Compiled ahead, as an installed package is (Debian's soundfile is): the
# whole-process figures must not count compiling our sources on each start.
/usr/bin/python3 -m compileall -q "$build/python/drelvox"

sox "$2/stereo-44k-10min.wav" "$work/x.wav" trim 0 60
flac -s -f -o "$work/x.flac" "$work/x.wav"
oggenc -Q -o "$work/x.ogg" "$work/x.wav"
lame --quiet -b 128 "$work/x.wav" "$work/x.mp3"
ffmpeg -v error -y -i "$work/x.wav" -c:a aac -b:a 128k "$work/x.m4a"

echo "in-process, 60 s 44.1 kHz stereo, float32 frames x channels, medians of $runs"
/usr/bin/python3 - "$work" "$runs" <<'PY'
import resource, statistics, sys, time
import numpy as np
import audioread, audioread.ffdec, soundfile
import drelvox

work, runs = sys.argv[1], int(sys.argv[2])


def ours(path):
    return drelvox.read(path)[0]


def sf(path):
    return soundfile.read(path, dtype="float32")[0]


def ar(path):
    # What librosa does with audioread's 16-bit blocks.
    with audioread.ffdec.FFmpegAudioFile(path) as f:
        raw, channels = b"".join(f), f.channels
    return (np.frombuffer(raw, "<i2").astype(np.float32) / 32768).reshape(-1, channels)


def cpu():
    # The process's own and its reaped children's: audioread decodes in ffmpeg.
    own = resource.getrusage(resource.RUSAGE_SELF)
    kids = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + kids.ru_utime + kids.ru_stime


def timed(read, path):
    wall, used = time.perf_counter(), cpu()
    data = read(path)
    return time.perf_counter() - wall, cpu() - used, len(data)


def paired(name, read_theirs, ext, target):
    path = f"{work}/x.{ext}"
    figures = {ours: [], read_theirs: []}
    frames = {}
    for read in figures:
        frames[read] = timed(read, path)[2]  # warm-up
    for i in range(runs):
        for read in (ours, read_theirs) if i % 2 == 0 else (read_theirs, ours):
            figures[read].append(timed(read, path)[:2])
    med = {r: [statistics.median(f[k] for f in figures[r]) for k in range(2)] for r in figures}
    wall = med[ours][0] / med[read_theirs][0]
    cpu_ratio = med[ours][1] / med[read_theirs][1]
    print(f"{ext.upper():4} vs {name:9} ours wall {med[ours][0] * 1e3:6.1f} ms cpu "
          f"{med[ours][1] * 1e3:6.1f} ms  theirs wall {med[read_theirs][0] * 1e3:6.1f} ms cpu "
          f"{med[read_theirs][1] * 1e3:6.1f} ms  ratio wall {wall:.2f} cpu {cpu_ratio:.2f} "
          f"(target <= {target})  frames {frames[ours]} / {frames[read_theirs]}")


for ext in ("wav", "flac", "ogg", "mp3"):
    paired("soundfile", sf, ext, "1.00")
for ext in ("mp3", "m4a"):
    paired("audioread", ar, ext, "0.20")
PY

echo "whole process: python3 -c reading one file (import and start-up included)"
read_ours='import drelvox, sys; drelvox.read(sys.argv[1])'
read_sf='import soundfile, sys; soundfile.read(sys.argv[1], dtype="float32")'
read_ar='import audioread.ffdec, sys, numpy; f = audioread.ffdec.FFmpegAudioFile(sys.argv[1]); numpy.frombuffer(b"".join(f), "<i2").astype(numpy.float32); f.close()'
for ext in wav flac ogg mp3; do
  side_by_side 7 "$ext: drelvox.read vs soundfile.read" \
    "/usr/bin/python3 -c '$read_ours' $work/x.$ext" "/usr/bin/python3 -c '$read_sf' $work/x.$ext"
done
for ext in mp3 m4a; do
  side_by_side 7 "$ext: drelvox.read vs audioread (ffmpeg)" \
    "/usr/bin/python3 -c '$read_ours' $work/x.$ext" "/usr/bin/python3 -c '$read_ar' $work/x.$ext"
done

echo "load average before the threads: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
/usr/bin/python3 - "$work" <<'PY'
import concurrent.futures, os, sys, time
import drelvox

work = sys.argv[1]
paths = []
for i, ext in enumerate(("mp3", "flac", "mp3", "flac")):
    path = os.path.join(work, f"thread{i}.{ext}")
    os.symlink(os.path.join(work, f"x.{ext}"), path)
    paths.append(path)


def throughput(threads):
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        start = time.perf_counter()
        list(pool.map(drelvox.read, paths))
        return len(paths) / (time.perf_counter() - start)


one = max(throughput(1) for _ in range(3))
two = max(throughput(2) for _ in range(3))
print(f"4 files (2 MP3, 2 FLAC) read: 1 thread {one:.1f} files/s, 2 threads {two:.1f} files/s, "
      f"ratio {two / one:.2f} (target >= 1.8)")
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
