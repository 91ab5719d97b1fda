#!/usr/bin/env bash
# MMF: 8 kHz mono speech to Yamaha ADPCM MMF against `ffmpeg -f mmf`, for
# 60 s (the ringtone case) and 10 minutes (where the encoding itself
# shows): CPU seconds, file sizes, peak memory. Usage: mmf.sh BUILD_DIR INPUT_DIR (bench/run
# supplies both; the speech input is made here).
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Speech-like: a gliding sawtooth voice through a vowel-ish band, in
# syllables, over a little breath noise.
sox -n -r 8000 -c 1 -b 16 "$work/voice.wav" synth 60 sawtooth 110/170 vol 0.3 \
    bandpass 900 1.2k tremolo 4 90 vol 0.6
sox -n -r 8000 -c 1 -b 16 "$work/breath.wav" synth 60 pinknoise vol 0.03
sox -m "$work/voice.wav" "$work/breath.wav" "$work/speech-60s.wav"
sox "$work/speech-60s.wav" "$work/speech-10min.wav" repeat 9

# CPU seconds of one run, from the best of three batches of $1 runs: a
# single short run is below the timer's 10 ms resolution.
cpu_per_run() {
    local repeats=$1; shift
    local batch
    batch=$(best_cpu_of 3 bash -c 'for _ in $(seq "$0"); do "$@"; done' "$repeats" "$@")
    awk -v b="$batch" -v n="$repeats" 'BEGIN { printf "%.4f\n", b / n }'
}

for length in 60s 10min; do
    wav="$work/speech-$length.wav"
    repeats=$([ "$length" = 60s ] && echo 20 || echo 2)
    ours=$(cpu_per_run "$repeats" "$build/mmf_bench" "$wav" "$work/ours.mmf")
    theirs=$(cpu_per_run "$repeats" ffmpeg -v error -y -i "$wav" -f mmf "$work/theirs.mmf")
    report "CPU: 8 kHz mono speech $length -> ADPCM MMF" "$ours" "ffmpeg -f mmf" "$theirs"
    echo "  sizes: drelvox $(stat -c %s "$work/ours.mmf") bytes, ffmpeg $(stat -c %s "$work/theirs.mmf") bytes"
    echo "  peak RSS: drelvox $(peak_rss_mb "$build/mmf_bench" "$wav" "$work/ours.mmf") MB," \
        "ffmpeg $(peak_rss_mb ffmpeg -v error -y -i "$wav" -f mmf "$work/theirs.mmf") MB"
done
