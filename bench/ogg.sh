#!/usr/bin/env bash
# Ogg Vorbis: 10 minutes of 44.1 kHz stereo to Ogg at quality 40 against
# `oggenc -q 4`, and that Ogg back to 16-bit WAV against `oggdec`.
# Usage: ogg.sh BUILD_DIR INPUT_DIR (bench/run supplies both).
set -euo pipefail
build=$1
inputs=$2
driver="$build/ogg_bench"
wav="$inputs/stereo-44k-10min.wav"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best of a few runs in wall-clock seconds; the machine is shared.
best_seconds() {
    local best=""
    for _ in 1 2 3; do
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        best=$(awk -v s="$start" -v e="$end" -v b="$best" \
            'BEGIN { t = e - s; if (b == "" || t < b) b = t; printf "%.3f", b }')
    done
    echo "$best"
}

report() { # label ours theirs reference-name
    awk -v l="$1" -v o="$2" -v t="$3" -v r="$4" \
        'BEGIN { printf "%-28s drelvox %7.2f s   %-12s %7.2f s   ratio %.2f\n", l, o, r, t, o / t }'
}

ours=$(best_seconds "$driver" encode "$wav" "$work/ours.ogg" 40)
theirs=$(best_seconds oggenc -Q -q 4 -o "$work/theirs.ogg" "$wav")
report "WAV -> Ogg, quality 40" "$ours" "$theirs" "oggenc -q 4"
echo "  sizes: drelvox $(stat -c %s "$work/ours.ogg") bytes, oggenc $(stat -c %s "$work/theirs.ogg") bytes"

ours=$(best_seconds "$driver" decode "$work/theirs.ogg" "$work/ours.wav")
theirs=$(best_seconds oggdec -Q -o "$work/theirs.wav" "$work/theirs.ogg")
report "Ogg -> WAV" "$ours" "$theirs" "oggdec"
echo "  sizes: drelvox $(stat -c %s "$work/ours.wav") bytes, oggdec $(stat -c %s "$work/theirs.wav") bytes"
