#!/usr/bin/env bash
# Playback memory: one hour of 44.1 kHz stereo, as WAV and as MP3, played on
# the null device with the position moved near the end, back to the start
# and to the middle. Peak memory must stay under 100 MB whatever the length
# (the decoded hour alone is 1.2 GB of floats); each move's time and the
# peak are set against ffmpeg decoding the same hour to nothing.
# Usage: playback.sh BUILD_DIR INPUT_DIR (bench/run supplies both).
set -euo pipefail
build=$1
driver="$build/playback_bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/drelvox-playback.XXXXXX")
trap 'rm -rf "$work"' EXIT

sox -n -r 44100 -c 2 -b 16 "$work/hour.wav" synth 3600 sine 100/4000 sine 150/6000 vol 0.3
lame --quiet -b 128 "$work/hour.wav" "$work/hour.mp3"

limit_mb=100
status=0
for kind in wav mp3; do
    file="$work/hour.$kind"
    /usr/bin/time -o "$work/time" -f '%e %M' ffmpeg -v error -i "$file" -f null - >/dev/null 2>&1
    read -r ffmpeg_s ffmpeg_kb <"$work/time"
    ffmpeg_mb=$(awk -v k="$ffmpeg_kb" 'BEGIN { printf "%.1f", k / 1024 }')
    echo "one hour of $kind (ffmpeg decodes it all in ${ffmpeg_s}s, peak RSS ${ffmpeg_mb} MB):"
    "$driver" "$file" >"$work/out" || status=1
    while read -r label rest; do
        if [ "$label" = seek ]; then
            seconds=$(awk '{ print $(NF - 1) }' <<<"$rest")
            what=$(awk '{ NF -= 2; print }' <<<"$rest")
            echo "  seek $what: ${seconds}s  ratio to ffmpeg's whole decode $(awk -v a="$seconds" -v b="$ffmpeg_s" 'BEGIN { printf "%.3f", a / b }')"
        elif [ "$label" = peak_rss_mb ]; then
            echo "  peak RSS: ${rest} MB (limit ${limit_mb} MB)  ratio to ffmpeg's $(awk -v a="$rest" -v b="$ffmpeg_mb" 'BEGIN { printf "%.3f", a / b }')"
            if awk -v m="$rest" -v l="$limit_mb" 'BEGIN { exit !(m >= l) }'; then
                echo "  peak RSS over the limit" >&2
                status=1
            fi
        fi
    done <"$work/out"
done
exit $status
