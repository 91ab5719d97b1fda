#!/usr/bin/env bash
# 10 minutes of 44.1 kHz 16-bit stereo WAV copied through the graph, against
# `sox in.wav out.wav`. Usage: wavcopy.sh BUILD_DIR INPUT_DIR.
set -euo pipefail
source "$(dirname "$0")/lib.bash"
build=$1
in="$2/stereo-44k-10min.wav"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ours=$(best_of 5 "$build/drelvox" convert "$in" "$work/ours.wav" --quiet)
theirs=$(best_of 5 sox "$in" "$work/sox.wav")
report "WAV copy, 10 min 44.1k stereo" "$ours" "sox in.wav out.wav" "$theirs"
echo "  peak RSS ours: $(peak_rss_mb "$build/drelvox" convert "$in" "$work/ours.wav" --quiet) MB"
