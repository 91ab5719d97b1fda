#!/usr/bin/env bash
# WMA: 10 minutes of 44.1 kHz stereo to WMA at 128 kbit/s against
# `ffmpeg -c:a wmav2 -b:a 128k`, that file back to 16-bit WAV against ffmpeg,
# and the peak memory of the two-pass VBR path, which keeps every sample
# until the end.
# Usage: wma.sh BUILD_DIR INPUT_DIR (bench/run supplies both).
set -euo pipefail
source "$(dirname "$0")/lib.bash"
driver="$1/wma_bench"
wav="$2/stereo-44k-10min.wav"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ours=$(best_of 3 "$driver" encode "$wav" "$work/ours.wma" 128)
theirs=$(best_of 3 ffmpeg -v error -y -i "$wav" -c:a wmav2 -b:a 128k "$work/theirs.wma")
report "WAV -> WMA 128 kbit/s" "$ours" "ffmpeg wmav2 128k" "$theirs"
echo "  sizes: drelvox $(stat -c %s "$work/ours.wma") bytes, ffmpeg $(stat -c %s "$work/theirs.wma") bytes"

ours=$(best_of 3 "$driver" decode "$work/theirs.wma" "$work/ours.wav")
theirs=$(best_of 3 ffmpeg -v error -y -i "$work/theirs.wma" -c:a pcm_s16le "$work/theirs.wav")
report "WMA -> WAV" "$ours" "ffmpeg" "$theirs"

echo "peak RSS: CBR encode $(peak_rss_mb "$driver" encode "$wav" "$work/cbr.wma" 128) MB," \
    "two-pass VBR encode $(peak_rss_mb "$driver" encode "$wav" "$work/vbr.wma" 128 vbr) MB," \
    "ffmpeg wmav2 $(peak_rss_mb ffmpeg -v error -y -i "$wav" -c:a wmav2 -b:a 128k "$work/ff.wma") MB"
