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

source "$(dirname "$0")/lib.bash"
size() { stat -c %s "$1"; }

for form in aac m4a; do
  ours=$(best_cpu_of_3 "$driver" encode "$wav" "$work/ours.$form" 100)
  faac_t=$(best_cpu_of_3 faac --overwrite -q 100 -o "$work/faac.$form" "$wav")
  # faac's command defaults to intensity stereo; ours codes mid/side.
  faac_ms_t=$(best_cpu_of_3 faac --overwrite --joint 1 -q 100 -o "$work/faac-ms.$form" "$wav")
  ffmpeg_t=$(best_cpu_of_3 ffmpeg -v error -y -i "$wav" -c:a aac "$work/ffmpeg.$form")
  echo "encode 10 min WAV -> $form, quality 100: ours ${ours}s ($(size "$work/ours.$form") bytes)"
  echo "  vs faac -q 100:        ${faac_t}s  ratio $(ratio "$ours" "$faac_t")  ($(size "$work/faac.$form") bytes)"
  echo "  vs faac -q 100 --joint 1: ${faac_ms_t}s  ratio $(ratio "$ours" "$faac_ms_t")  ($(size "$work/faac-ms.$form") bytes, same stereo coding as ours)"
  echo "  vs ffmpeg aac:         ${ffmpeg_t}s  ratio $(ratio "$ours" "$ffmpeg_t")"
done

for form in aac m4a; do
  ours=$(best_cpu_of_3 "$driver" decode "$work/faac.$form" "$work/ours.wav")
  faad_t=$(best_cpu_of_3 faad -q -o "$work/faad.wav" "$work/faac.$form")
  ffmpeg_t=$(best_cpu_of_3 ffmpeg -v error -y -i "$work/faac.$form" -c:a pcm_s16le "$work/ffmpeg.wav")
  echo "decode 10 min $form -> WAV: ours ${ours}s"
  echo "  vs faad:               ${faad_t}s  ratio $(ratio "$ours" "$faad_t")"
  echo "  vs ffmpeg:             ${ffmpeg_t}s  ratio $(ratio "$ours" "$ffmpeg_t")"
done
