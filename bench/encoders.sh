#!/usr/bin/env bash
# The encoders against their own commands on the lengths people convert:
# two minutes and five seconds of 44.1 kHz stereo, WAV to FLAC level 5
# against `flac -5` and to Opus at 96 kbit/s against `opusenc --bitrate 96`,
# then two minutes of 48 kHz 5.1 to FLAC level 5 and to Opus at 256 kbit/s
# (medians of CPU and wall time, ours / theirs: below 1 is faster); then
# the bit rate an AAC file gets from `--bitrate 96` beside `faac -b 96`'s,
# on a tone and on noise.
# Usage: encoders.sh BUILD_DIR INPUT_DIR (bench/run supplies both).
set -euo pipefail
source "$(dirname "$0")/lib.bash"
drelvox="$1/drelvox"
runs=${ENCODER_RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for seconds in 120 5; do
  wav="$work/stereo-${seconds}s.wav"
  sox "$2/stereo-44k-10min.wav" "$wav" trim 0 "$seconds"
  side_by_side "$runs" "WAV to FLAC level 5, $seconds s 44.1k stereo" \
    "$drelvox convert -q $wav $work/ours.flac" "flac -5 -s -f -o $work/theirs.flac $wav"
  side_by_side "$runs" "WAV to Opus 96k, $seconds s 44.1k stereo" \
    "$drelvox convert -q $wav $work/ours.opus --bitrate 96" \
    "opusenc --quiet --bitrate 96 $wav $work/theirs.opus"
done

# Six channels of their own: sweeps apart over pink noise, in 5.1's
# WAVE_FORMAT_EXTENSIBLE layout, which both sides read.
sox -n -r 48000 -c 6 -b 16 "$work/tones6.wav" synth 120 sine 100/4000 sine 150/6000 \
  sine 200/3000 sine 40/120 sine 300/5000 sine 250/7000 vol 0.3
sox -n -r 48000 -c 6 -b 16 "$work/noise6.wav" synth 120 pinknoise vol 0.1
sox -m "$work/tones6.wav" "$work/noise6.wav" "$work/mix6.wav"
five="$work/five-120s.wav"
ffmpeg -v error -i "$work/mix6.wav" -af aformat=channel_layouts=5.1 -c:a pcm_s16le "$five"
rm "$work/tones6.wav" "$work/noise6.wav" "$work/mix6.wav"
side_by_side "$runs" "WAV to FLAC level 5, 120 s 48k 5.1" \
  "$drelvox convert -q $five $work/ours.flac" "flac -5 -s -f -o $work/theirs.flac $five"
side_by_side "$runs" "WAV to Opus 256k, 120 s 48k 5.1" \
  "$drelvox convert -q $five $work/ours.opus --bitrate 256" \
  "opusenc --quiet --bitrate 256 $five $work/theirs.opus"

echo "AAC at 96 kbit/s, 10 s 44.1k stereo (kbit/s of the whole file):"
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 10 sine 440 vol 0.5
sox -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth 10 whitenoise vol 0.2
for signal in tone noise; do
  for form in aac m4a; do
    "$drelvox" convert -q "$work/$signal.wav" "$work/ours.$form" --bitrate 96
    # faac 1.30 exits 1 after a whole MP4 of noise; its size is what counts.
    faac -b 96 -o "$work/theirs.$form" "$work/$signal.wav" >/dev/null 2>&1 || true
    printf '  %-5s %-3s  ours %5.1f  faac -b 96 %5.1f\n' "$signal" "$form" \
      "$(($(stat -c %s "$work/ours.$form") * 8))e-4" "$(($(stat -c %s "$work/theirs.$form") * 8))e-4"
  done
done
