#!/usr/bin/env bash
# Batch conversion: 8 inputs of 10 minutes each to MP3 at 128 kbit/s, with
# -j 2 against -j 1 (the throughput ratio; on 2 free cores it should reach
# 1.8 or more) and against two lame processes side by side, 4 files each.
# Wall times (the point is running side by side), best of RUNS (default 2),
# with the CPU seconds of each run and the load average around them: on a
# shared machine the neighbours take cores too.
# Usage: batch.sh BUILD_DIR INPUT_DIR (bench/run supplies both).
set -euo pipefail
drelvox="$1/drelvox"
wav="$2/stereo-44k-10min.wav"
runs=${RUNS:-2}
work="$(mktemp -d "${TMPDIR:-/tmp}/drelvox-batch.XXXXXX")"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/lib.bash"

inputs=()
for i in 1 2 3 4 5 6 7 8; do
  ln "$wav" "$work/in$i.wav" 2>/dev/null || cp "$wav" "$work/in$i.wav"
  inputs+=("$work/in$i.wav")
done

# Two lame processes side by side, four files each, as a user would split
# the batch by hand.
cat >"$work/lame-pair.sh" <<LAME
for i in 1 2 3 4; do lame --quiet -b 128 -q 5 -m s "$work/in\$i.wav" "$work/lame\$i.mp3"; done &
for i in 5 6 7 8; do lame --quiet -b 128 -q 5 -m s "$work/in\$i.wav" "$work/lame\$i.mp3"; done &
wait
LAME

# best_wall NAME CMD...: prints "wall cpu" of the run with the best wall time.
best_wall() {
  local best="" best_cpu="" timing
  timing=$(mktemp)
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$timing" -f '%e %U %S' "$@" >/dev/null 2>&1
    read -r wall user system <"$timing"
    if [ -z "$best" ] || awk -v t="$wall" -v b="$best" 'BEGIN { exit !(t < b) }'; then
      best=$wall
      best_cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.1f", u + s }')
    fi
  done
  rm -f "$timing"
  echo "$best $best_cpu"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
read -r j1 j1_cpu < <(best_wall "$drelvox" convert "${inputs[@]}" --to mp3 --out-dir "$work/j1" -j 1 --quiet)
read -r j2 j2_cpu < <(best_wall "$drelvox" convert "${inputs[@]}" --to mp3 --out-dir "$work/j2" -j 2 --quiet)
read -r lame lame_cpu < <(best_wall bash "$work/lame-pair.sh")
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
for i in 1 8; do
  [ -s "$work/j2/in$i.mp3" ] || { echo "no output for in$i.wav" >&2; exit 1; }
done
echo "8 x 10 min WAV -> MP3 128 kbit/s (wall s, CPU s):"
echo "  drelvox -j 1:          ${j1}s (${j1_cpu} CPU s)"
echo "  drelvox -j 2:          ${j2}s (${j2_cpu} CPU s)"
echo "  2 lame side by side:   ${lame}s (${lame_cpu} CPU s)"
echo "  throughput -j 2 / -j 1:            $(ratio "$j1" "$j2")  (target >= 1.8)"
echo "  time -j 2 / two lame side by side: $(ratio "$j2" "$lame")"
