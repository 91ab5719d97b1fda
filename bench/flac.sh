#!/usr/bin/env bash
# Reading through libFLAC (extended reading): 10 minutes of FLAC decoded to
# WAV, against `ffmpeg -i x.flac -f wav -`; and writing FLAC against the flac command.
# Usage: flac.sh BUILD_DIR INPUT_DIR.
set -euo pipefail
source "$(dirname "$0")/lib.bash"
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -i "$2/stereo-44k-10min.wav" -c:a flac "$work/x.flac"
ours=$(best_cpu_of_3 "$build/drelvox" convert "$work/x.flac" /dev/null --quiet)
theirs=$(best_cpu_of_3 ffmpeg -v error -i "$work/x.flac" -f wav -)
report "FLAC to WAV, 10 min 44.1k stereo (CPU)" "$ours" "ffmpeg -f wav -" "$theirs"

# Writing: the same 10 minutes of WAV to FLAC at level 5 against
# `flac -5`; both files decode to the same samples, so their sizes compare.
ours=$(best_cpu_of_3 "$build/drelvox" convert "$2/stereo-44k-10min.wav" "$work/ours.flac" --level 5 --quiet)
theirs=$(best_cpu_of_3 flac -s -f -5 -o "$work/theirs.flac" "$2/stereo-44k-10min.wav")
report "WAV to FLAC level 5, 10 min 44.1k stereo (CPU)" "$ours" "flac -5" "$theirs"
echo "  sizes: ours $(stat -c %s "$work/ours.flac") bytes, flac $(stat -c %s "$work/theirs.flac") bytes"
