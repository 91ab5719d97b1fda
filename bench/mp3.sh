#!/usr/bin/env bash
# MP3 in and out against the reference tools, on the 10-minute stereo input
# of bench/run.
set -euo pipefail
# Usage: mp3.sh BUILD_DIR INPUT_DIR (bench/run supplies both).
bench="$1/mp3_bench"
wav="$2/stereo-44k-10min.wav"
work="$(mktemp -d "${TMPDIR:-/tmp}/drelvox-mp3.XXXXXX")"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/lib.bash"

ours_enc=$(best_cpu_of_3 "$bench" encode "$wav" "$work/ours.mp3" 128)
lame_enc=$(best_cpu_of_3 lame --quiet -b 128 -q 5 "$wav" "$work/lame.mp3")
lame_s_enc=$(best_cpu_of_3 lame --quiet -b 128 -q 5 -m s "$wav" "$work/lame-s.mp3")
ffmpeg_enc=$(best_cpu_of_3 ffmpeg -v error -y -i "$wav" -c:a libmp3lame -b:a 128k "$work/ffmpeg.mp3")
echo "encode 10 min WAV -> MP3 128 kbit/s: ours ${ours_enc}s"
echo "  vs lame -b 128 -q 5:        ${lame_enc}s  ratio $(ratio "$ours_enc" "$lame_enc")"
echo "  vs lame -b 128 -q 5 -m s:   ${lame_s_enc}s  ratio $(ratio "$ours_enc" "$lame_s_enc")  (same channel mode as ours)"
echo "  vs ffmpeg libmp3lame 128k:  ${ffmpeg_enc}s  ratio $(ratio "$ours_enc" "$ffmpeg_enc")"

ours_dec=$(best_cpu_of_3 "$bench" decode "$work/lame.mp3" "$work/ours.wav")
ffmpeg_dec=$(best_cpu_of_3 ffmpeg -v error -y -i "$work/lame.mp3" -c:a pcm_s16le "$work/ffmpeg.wav")
echo "decode 10 min MP3 -> WAV: ours ${ours_dec}s"
echo "  vs ffmpeg:                  ${ffmpeg_dec}s  ratio $(ratio "$ours_dec" "$ffmpeg_dec")"

# Refusing a large file without any frame header is one pass over it.
head -c 100000000 /dev/zero >"$work/zeros.mp3"
(yes 'no frame header in here' || true) | head -c 100000000 >"$work/text.mp3"
# A header every 1000 bytes that no frame confirms: each one is looked at.
{ printf '\xff\xfb\x90\x64'; head -c 996 /dev/zero; } >"$work/one.bin"
for _ in $(seq 1000); do cat "$work/one.bin"; done >"$work/one-mb.bin"
for _ in $(seq 100); do cat "$work/one-mb.bin"; done >"$work/false-headers.mp3"
for kind in zeros text false-headers; do
  if "$bench" scan "$work/$kind.mp3" >/dev/null 2>&1; then
    echo "scan of 100 MB of $kind: unexpectedly opened" >&2
    exit 1
  fi
  echo "refuse 100 MB of $kind: $(best_cpu_of_3 "$bench" scan "$work/$kind.mp3")s"
done
