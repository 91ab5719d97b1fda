#!/usr/bin/env bash
# AAC and MP4 in and out against the reference tools, on the 10-minute
# stereo input of bench/run: WAV to raw AAC and to M4A at quality 100
# against `faac -q 100` and ffmpeg's aac encoder, and both back to 16-bit
# WAV against `faad` and ffmpeg.
# Usage: aac.sh BUILD_DIR INPUT_DIR (bench/run supplies both).
set -euo pipefail
driver="$1/aac_bench"
wav="$2/stereo-44k-10min.wav"
work="$(mktemp -d "${TMPDIR:-/tmp}/drelvox-aac.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# CPU seconds (user + system) of a command, best of three: the machine is
# shared, so wall-clock time would measure the neighbours too.
best_of_3() {
  local best=""
  for _ in 1 2 3; do
    local t
    /usr/bin/time -o "$work/time" -f '%U %S' "$@" >/dev/null 2>&1 || true
    t=$(tail -1 "$work/time" | awk '{print $1 + $2}')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  printf '%.3f' "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
size() { stat -c %s "$1"; }

for form in aac m4a; do
  ours=$(best_of_3 "$driver" encode "$wav" "$work/ours.$form" 100)
  faac_t=$(best_of_3 faac -q 100 -o "$work/faac.$form" "$wav")
  ffmpeg_t=$(best_of_3 ffmpeg -v error -y -i "$wav" -c:a aac "$work/ffmpeg.$form")
  echo "encode 10 min WAV -> $form, quality 100: ours ${ours}s ($(size "$work/ours.$form") bytes)"
  echo "  vs faac -q 100:        ${faac_t}s  ratio $(ratio "$ours" "$faac_t")  ($(size "$work/faac.$form") bytes)"
  echo "  vs ffmpeg aac:         ${ffmpeg_t}s  ratio $(ratio "$ours" "$ffmpeg_t")"
done

for form in aac m4a; do
  ours=$(best_of_3 "$driver" decode "$work/faac.$form" "$work/ours.wav")
  faad_t=$(best_of_3 faad -q -o "$work/faad.wav" "$work/faac.$form")
  ffmpeg_t=$(best_of_3 ffmpeg -v error -y -i "$work/faac.$form" -c:a pcm_s16le "$work/ffmpeg.wav")
  echo "decode 10 min $form -> WAV: ours ${ours}s"
  echo "  vs faad:               ${faad_t}s  ratio $(ratio "$ours" "$faad_t")"
  echo "  vs ffmpeg:             ${ffmpeg_t}s  ratio $(ratio "$ours" "$ffmpeg_t")"
done
